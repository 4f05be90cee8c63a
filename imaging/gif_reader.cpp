// GIF pictures through giflib: the first frame only, on a picture the size of
// the logical screen, at the frame's place. Transparent pixels, and the parts
// of the screen the frame does not cover, take the colour of the background
// index of the global colour table, or the window colour when there is no
// global table. giflib reports failures by error codes, which become our own
// short messages here.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "large_pages.h"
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

}  // namespace

PreviewRaster ReadGif(InputFile& file, uint32_t windowColour) {
    const uint64_t start = file.Position();
    char signature[6] = {};
    if (file.ReadSome(signature, sizeof signature) != sizeof signature ||
        std::memcmp(signature, "GIF", 3) != 0)
        throw EInvalidGraphic("Invalid GIF signature");
    file.Seek(start);

    int openError = 0;
    GifHandle gif(DGifOpen(&file, OnRead, &openError));
    if (!gif) ThrowGifError(openError);

    const int32_t screenWidth = gif->SWidth;
    const int32_t screenHeight = gif->SHeight;
    if (!Justified(double(screenWidth) * screenHeight, file.Remaining()))
        throw EInvalidGraphic("Invalid GIF data");

    // Transparent pixels and the uncovered screen.
    uint8_t fill[3];
    const ColorMapObject* global = gif->SColorMap;
    if (global != nullptr) {
        const int index = gif->SBackGroundColor;
        const GifColorType colour = index >= 0 && index < global->ColorCount
                                        ? global->Colors[index]
                                        : GifColorType{0, 0, 0};
        fill[0] = colour.Blue;
        fill[1] = colour.Green;
        fill[2] = colour.Red;
    } else {
        fill[0] = static_cast<uint8_t>(windowColour >> 16);
        fill[1] = static_cast<uint8_t>(windowColour >> 8);
        fill[2] = static_cast<uint8_t>(windowColour);
    }

    // The screen is filled only where the frame will not cover it.
    PreviewRaster raster(screenWidth, screenHeight);
    AdviseLargePages(raster);
    const auto fillScreen = [&raster, &fill] {
        for (int32_t y = 0; y < raster.Height(); ++y)
            FillSpan(raster.Row(y), 0, raster.Width(), fill);
    };

    int transparentIndex = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) ThrowGifError(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) {  // no frame: only the screen
            fillScreen();
            return raster;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            ReadExtension(gif.get(), transparentIndex);
            continue;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) break;
        ThrowGifError(D_GIF_ERR_WRONG_RECORD);
    }

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) ThrowGifError(gif->Error);
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0) {
        fillScreen();
        return raster;
    }
    if (!Justified(double(frame.Width) * frame.Height, file.Remaining()))
        throw EInvalidGraphic("Invalid GIF data");

    // The frame's colours in blue, green, red order. Without any colour table
    // index 0 is black and every other index white; indices beyond the table
    // are black.
    const auto packed = [](uint8_t blue, uint8_t green, uint8_t red) {
        const uint8_t bytes[4] = {blue, green, red, 0};
        uint32_t value;
        std::memcpy(&value, bytes, 4);
        return value;
    };
    uint32_t colours[256] = {};
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : global;
    for (int i = 0; i < 256; ++i) {
        if (map == nullptr) {
            colours[i] = i == 0 ? packed(0, 0, 0) : packed(255, 255, 255);
        } else if (i < map->ColorCount) {
            colours[i] = packed(map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red);
        }
    }
    if (transparentIndex >= 0 && transparentIndex < 256)
        colours[transparentIndex] = packed(fill[0], fill[1], fill[2]);

    // The part of each frame row that lies on the screen.
    const int32_t left = frame.Left;
    const int32_t top = frame.Top;
    const int32_t visibleFrom = std::min(std::max(0, -left), frame.Width);
    const int32_t visibleTo = std::max(visibleFrom, std::min(frame.Width, screenWidth - left));
    std::unique_ptr<uint8_t[]> line = AllocateBytes(static_cast<size_t>(frame.Width));

    const int32_t coveredLeft = std::min(left + visibleFrom, screenWidth);
    const int32_t coveredRight = std::min(left + visibleTo, screenWidth);
    const int32_t coveredTop = std::min(top, screenHeight);
    const int32_t coveredBottom =
        static_cast<int32_t>(std::min<int64_t>(int64_t{top} + frame.Height, screenHeight));
    for (int32_t y = 0; y < screenHeight; ++y) {
        if (y < coveredTop || y >= coveredBottom || coveredLeft >= coveredRight) {
            FillSpan(raster.Row(y), 0, screenWidth, fill);
        } else {
            FillSpan(raster.Row(y), 0, coveredLeft, fill);
            FillSpan(raster.Row(y), coveredRight, screenWidth, fill);
        }
    }

    static constexpr int kInterlaceStart[4] = {0, 4, 2, 1};
    static constexpr int kInterlaceStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int first = frame.Interlace ? kInterlaceStart[pass] : 0;
        const int step = frame.Interlace ? kInterlaceStep[pass] : 1;
        for (int frameRow = first; frameRow < frame.Height; frameRow += step) {
            const int64_t y = int64_t{top} + frameRow;
            // Rows in file order only grow within a pass: once below the
            // screen, the rest of a plain frame is not needed at all.
            if (y >= screenHeight && !frame.Interlace) return raster;
            if (DGifGetLine(gif.get(), line.get(), frame.Width) == GIF_ERROR)
                ThrowGifError(gif->Error);
            if (y < 0 || y >= screenHeight || visibleTo <= visibleFrom) continue;
            MapIndices(
                line.get() + visibleFrom,
                raster.Row(static_cast<int32_t>(y)) + 3 * static_cast<size_t>(left + visibleFrom),
                visibleTo - visibleFrom, colours);
        }
    }
    return raster;
}

}  // namespace pixoran
