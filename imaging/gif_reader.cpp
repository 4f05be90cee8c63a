// GIF pictures through giflib: the first frame only, on a picture the size of
// the logical screen, at the frame's place. Transparent pixels, and the parts
// of the screen the frame does not cover, take the colour of the background
// index of the global colour table, or the window colour when there is no
// global table. giflib reports failures by error codes, which become our own
// short messages here.
//
// Rows: palette indices where one index can stand for the screen's fill
// colour (the transparent index, or any index of that colour), otherwise
// colour. The rows above and below the frame need nothing from the file. A
// plain frame's lines are read as their rows are asked for; an interlaced
// frame's first three passes, which hold its even lines, are read when its
// first row is asked for and kept (the part on the screen, as indices), and
// the fourth pass then gives the odd lines in order.
//
// Only the frame must be justified by the file's size: the screen around it
// needs no data, so a large screen with a small frame is read, and refused
// only when its picture does not fit in memory. A file without a frame is
// nothing but screen, which must then be justified itself.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "readers.h"

namespace pixoran {

namespace {

// LZW codes are at least 3 bits and one code stands for at most 4096 pixels,
// so a byte of image data cannot describe more than a few thousand pixels.
// Pictures up to this size are always accepted; beyond it the rest of the file
// must be able to describe them.
constexpr double kMaxPixelsPerByte = 4096.0;
constexpr double kAlwaysAcceptedPixels = double(1 << 24);

[[noreturn]] void ThrowGifError(int code) {
    switch (code) {
        case D_GIF_ERR_NOT_GIF_FILE:
            throw EInvalidGraphic("Invalid GIF signature");
        case D_GIF_ERR_NOT_ENOUGH_MEM:
            throw EOutOfMemory();
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON:
            throw EInvalidGraphic("Premature end of GIF data");
        case D_GIF_ERR_NO_SCRN_DSCR:
            throw EInvalidGraphic("Invalid GIF screen descriptor");
        case D_GIF_ERR_NO_IMAG_DSCR:
            throw EInvalidGraphic("Invalid GIF image descriptor");
        case D_GIF_ERR_WRONG_RECORD:
            throw EInvalidGraphic("Invalid GIF record");
        default:
            throw EInvalidGraphic("Invalid GIF data");
    }
}

int OnRead(GifFileType* gif, GifByteType* bytes, int size) {
    auto* file = static_cast<InputFile*>(gif->UserData);
    if (size <= 0) return 0;
    try {
        return static_cast<int>(file->ReadSome(bytes, static_cast<size_t>(size)));
    } catch (...) {
        return 0;
    }
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Sets pixels [from, to) of a row to one colour.
void FillSpan(uint8_t* row, int32_t from, int32_t to, const uint8_t colour[3]) {
    for (uint8_t* p = row + 3 * static_cast<size_t>(from); from < to; ++from, p += 3)
        std::memcpy(p, colour, 3);
}

// Colours `count` pixels from their indices. Each pixel is written as four
// bytes, the fourth overwritten by the next pixel, except the last one,
// which must not reach past the span.
void MapIndices(const uint8_t* indices, uint8_t* target, int32_t count,
                const uint32_t colours[256]) {
    if (count <= 0) return;
    for (int32_t x = 0; x + 1 < count; ++x, target += 3)
        std::memcpy(target, &colours[indices[x]], 4);
    std::memcpy(target, &colours[indices[count - 1]], 3);
}

bool Justified(double pixels, uint64_t availableBytes) {
    return pixels <= kAlwaysAcceptedPixels || pixels <= double(availableBytes) * kMaxPixelsPerByte;
}

// Skips the sub-blocks of an extension, keeping the transparent index of a
// graphic control extension.
void ReadExtension(GifFileType* gif, int& transparentIndex) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) ThrowGifError(gif->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparentIndex = control.TransparentColor;
    }
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) ThrowGifError(gif->Error);
}

class GifRows final : public PictureRows {
  public:
    GifRows(InputFile& file, uint32_t windowColour) {
        const uint64_t start = file.Position();
        char signature[6] = {};
        if (file.ReadSome(signature, sizeof signature) != sizeof signature ||
            std::memcmp(signature, "GIF", 3) != 0)
            throw EInvalidGraphic("Invalid GIF signature");
        file.Seek(start);

        int openError = 0;
        gif_.reset(DGifOpen(&file, OnRead, &openError));
        if (!gif_) ThrowGifError(openError);
        GifFileType* gif = gif_.get();
        const uint64_t afterScreen = file.Remaining();
        screenWidth_ = gif->SWidth;
        screenHeight_ = gif->SHeight;

        // Transparent pixels and the uncovered screen.
        const ColorMapObject* global = gif->SColorMap;
        if (global != nullptr) {
            const int index = gif->SBackGroundColor;
            const GifColorType colour = index >= 0 && index < global->ColorCount
                                            ? global->Colors[index]
                                            : GifColorType{0, 0, 0};
            fill_ = Packed(colour.Blue, colour.Green, colour.Red);
        } else {
            fill_ =
                Packed(static_cast<uint8_t>(windowColour >> 16),
                       static_cast<uint8_t>(windowColour >> 8), static_cast<uint8_t>(windowColour));
        }

        int transparentIndex = NO_TRANSPARENT_COLOR;
        bool haveFrame = false;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif, &type) == GIF_ERROR) ThrowGifError(gif->Error);
            if (type == TERMINATE_RECORD_TYPE) break;  // no frame: only the screen
            if (type == EXTENSION_RECORD_TYPE) {
                ReadExtension(gif, transparentIndex);
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) ThrowGifError(D_GIF_ERR_WRONG_RECORD);
            if (DGifGetImageDesc(gif) == GIF_ERROR) ThrowGifError(gif->Error);
            haveFrame = gif->Image.Width > 0 && gif->Image.Height > 0;
            break;
        }
        if (!haveFrame) {
            if (!Justified(double(screenWidth_) * screenHeight_, afterScreen))
                throw EInvalidGraphic("Invalid GIF data");
            colours_[0] = fill_;
            Prepare(PixelForm::Index8, 0);
            return;
        }
        frame_ = gif->Image;
        if (!Justified(double(frame_.Width) * frame_.Height, file.Remaining()))
            throw EInvalidGraphic("Invalid GIF data");

        // The frame's colours in blue, green, red order. Without any colour
        // table index 0 is black and every other index white; indices beyond
        // the table are black.
        const ColorMapObject* map = frame_.ColorMap != nullptr ? frame_.ColorMap : global;
        for (int i = 0; i < 256; ++i) {
            if (map == nullptr) {
                colours_[i] = i == 0 ? Packed(0, 0, 0) : Packed(255, 255, 255);
            } else if (i < map->ColorCount) {
                colours_[i] = Packed(map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red);
            }
        }
        if (transparentIndex >= 0 && transparentIndex < 256) colours_[transparentIndex] = fill_;

        // The part of each frame line that lies on the screen, and the part
        // of the screen the frame covers.
        const int32_t left = frame_.Left;
        top_ = frame_.Top;
        visibleFrom_ = std::min(std::max(0, -left), frame_.Width);
        visibleTo_ = std::max(visibleFrom_, std::min(frame_.Width, screenWidth_ - left));
        coveredLeft_ = std::min(left + visibleFrom_, screenWidth_);
        coveredRight_ = std::min(left + visibleTo_, screenWidth_);
        coveredTop_ = std::min(top_, screenHeight_);
        coveredBottom_ =
            static_cast<int32_t>(std::min<int64_t>(int64_t{top_} + frame_.Height, screenHeight_));
        line_ = AllocateBytes(static_cast<size_t>(frame_.Width));

        // Indices serve when one of them stands for the fill colour, or when
        // no part of the screen shows it.
        const bool coversScreen = coveredLeft_ == 0 && coveredRight_ == screenWidth_ &&
                                  coveredTop_ == 0 && coveredBottom_ == screenHeight_;
        int fillIndex = -1;
        if (transparentIndex >= 0 && transparentIndex < 256) fillIndex = transparentIndex;
        for (int i = 0; i < 256 && fillIndex < 0; ++i)
            if (colours_[i] == fill_) fillIndex = i;
        if (coversScreen && fillIndex < 0) fillIndex = 0;
        Prepare(fillIndex >= 0 ? PixelForm::Index8 : PixelForm::Bgr24,
                static_cast<uint8_t>(std::max(fillIndex, 0)));

        if (frame_.Interlace) {
            // The even lines on the screen, as indices of their visible part.
            const int32_t onScreen = std::max(0, coveredBottom_ - top_);
            evenLines_ = AllocateBytes(static_cast<size_t>((onScreen + 1) / 2) *
                                       static_cast<size_t>(visibleTo_ - visibleFrom_));
            // A screen without rows asks for none; the lines are read all the
            // same, as a whole-picture read always has.
            if (screenHeight_ == 0) ReadRestOfFrame();
        }
    }

  protected:
    const uint8_t* ReadRow(int32_t y, uint8_t* room) override {
        const uint8_t* row = fillRow_.get();
        if (y >= coveredTop_ && y < coveredBottom_) {
            const uint8_t* visible = VisibleLine(y - top_);
            if (coveredLeft_ < coveredRight_) row = FrameRow(visible, room);
        }
        // The lines an interlaced frame holds below the screen are read too:
        // a whole-picture read has always decoded every pass to its end.
        if (y == Height() - 1 && frame_.Interlace) ReadRestOfFrame();
        return row;
    }

  private:
    static uint32_t Packed(uint8_t blue, uint8_t green, uint8_t red) {
        const uint8_t bytes[4] = {blue, green, red, 0};
        uint32_t value;
        std::memcpy(&value, bytes, 4);
        return value;
    }

    // Settles the rows' form and builds the row of pure screen.
    void Prepare(PixelForm form, uint8_t fillIndex) {
        SetFormat(screenWidth_, screenHeight_, form);
        for (int i = 0; i < 256; ++i) std::memcpy(MutableColours().data() + 3 * i, &colours_[i], 3);
        const size_t bytes = RowBytes();
        fillRow_ = AllocateBytes(bytes);
        row_ = AllocateBytes(bytes);
        if (form == PixelForm::Index8) {
            std::memset(fillRow_.get(), fillIndex, bytes);
            fillIndex_ = fillIndex;
        } else {
            FillSpan(fillRow_.get(), 0, screenWidth_, reinterpret_cast<const uint8_t*>(&fill_));
        }
    }

    // The indices of the visible part of frame line `line` (0 = the frame's
    // top), which lies on the screen. Lines are asked for in order.
    const uint8_t* VisibleLine(int32_t line) {
        GifFileType* gif = gif_.get();
        if (frame_.Interlace) {
            if (!evenRead_) ReadEvenLines();
            if (line % 2 == 0) {
                const size_t span = static_cast<size_t>(visibleTo_ - visibleFrom_);
                return evenLines_.get() + static_cast<size_t>(line / 2) * span;
            }
            ++oddRead_;  // the fourth pass gives lines 1, 3, 5, ... in order
        }
        if (DGifGetLine(gif, line_.get(), frame_.Width) == GIF_ERROR) ThrowGifError(gif->Error);
        return line_.get() + visibleFrom_;
    }

    // The first three passes: lines 0, 8, 16, ...; 4, 12, ...; 2, 6, 10, ...
    void ReadEvenLines() {
        static constexpr int kStart[3] = {0, 4, 2};
        static constexpr int kStep[3] = {8, 8, 4};
        GifFileType* gif = gif_.get();
        const size_t span = static_cast<size_t>(visibleTo_ - visibleFrom_);
        evenRead_ = true;
        for (int pass = 0; pass < 3; ++pass)
            for (int line = kStart[pass]; line < frame_.Height; line += kStep[pass]) {
                if (DGifGetLine(gif, line_.get(), frame_.Width) == GIF_ERROR)
                    ThrowGifError(gif->Error);
                if (int64_t{top_} + line < coveredBottom_ && span > 0)
                    std::memcpy(evenLines_.get() + static_cast<size_t>(line / 2) * span,
                                line_.get() + visibleFrom_, span);
            }
    }

    void ReadRestOfFrame() {
        GifFileType* gif = gif_.get();
        if (!evenRead_) ReadEvenLines();
        for (; oddRead_ < frame_.Height / 2; ++oddRead_)
            if (DGifGetLine(gif, line_.get(), frame_.Width) == GIF_ERROR) ThrowGifError(gif->Error);
    }

    // One screen row through the frame: fill, the frame's visible part, fill.
    uint8_t* FrameRow(const uint8_t* visible, uint8_t* room) {
        const int32_t count = coveredRight_ - coveredLeft_;
        if (Form() == PixelForm::Index8) {
            uint8_t* row = row_.get();
            std::memset(row, fillIndex_, static_cast<size_t>(coveredLeft_));
            std::memcpy(row + coveredLeft_, visible, static_cast<size_t>(count));
            std::memset(row + coveredRight_, fillIndex_,
                        static_cast<size_t>(screenWidth_ - coveredRight_));
            return row;
        }
        uint8_t* row = room != nullptr ? room : row_.get();
        const auto* fill = reinterpret_cast<const uint8_t*>(&fill_);
        FillSpan(row, 0, coveredLeft_, fill);
        MapIndices(visible, row + 3 * static_cast<size_t>(coveredLeft_), count, colours_);
        FillSpan(row, coveredRight_, screenWidth_, fill);
        return row;
    }

    GifHandle gif_;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    uint32_t fill_ = 0;
    uint32_t colours_[256] = {};
    GifImageDesc frame_{};
    int32_t top_ = 0;
    int32_t visibleFrom_ = 0;
    int32_t visibleTo_ = 0;
    int32_t coveredLeft_ = 0;
    int32_t coveredRight_ = 0;
    int32_t coveredTop_ = 0;
    int32_t coveredBottom_ = 0;
    uint8_t fillIndex_ = 0;
    std::unique_ptr<uint8_t[]> line_;
    std::unique_ptr<uint8_t[]> fillRow_;
    std::unique_ptr<uint8_t[]> row_;
    std::unique_ptr<uint8_t[]> evenLines_;
    bool evenRead_ = false;
    int32_t oddRead_ = 0;
};

}  // namespace

std::unique_ptr<PictureRows> OpenGifRows(InputFile& file, uint32_t windowColour) {
    return std::make_unique<GifRows>(file, windowColour);
}

PreviewRaster ReadGif(InputFile& file, uint32_t windowColour) {
    return ReadWholePicture(*OpenGifRows(file, windowColour));
}

}  // namespace pixoran
