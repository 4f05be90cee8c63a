#include "dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"

namespace pixoran::dib {

namespace {

// Compression codes of the information header.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;       // Huffman 1D in OS/2 2.x headers
constexpr uint32_t kBiAlphaBitFields = 6;  // 4 = JPEG, 5 = PNG: not read here

// An RLE stream of 2-byte runs can describe at most 255 pixels per 2 bytes;
// end-of-line and delta codes can skip more, but a picture that needs more
// than this many pixels per compressed byte is taken to be a damaged header
// rather than worth allocating for. Small pictures are always allowed.
constexpr uint64_t kRlePixelsPerByte = 512;
constexpr uint64_t kRleSmallPicture = uint64_t{1} << 22;

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(kInvalidBitmap); }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool IsWindowsHeaderSize(uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool IsContiguous(uint32_t mask) {
    if (mask == 0) return true;
    const uint64_t bits = mask >> std::countr_zero(mask);
    return (bits & (bits + 1)) == 0;
}

// Scales one bit-field channel to 8 bits. A channel wider than 8 bits keeps its
// top 8 bits; a narrower one of n bits maps v to (v × 255 + (2^n − 1) / 2) / (2^n − 1),
// the nearest 8-bit value, through a table so that no pixel pays a division.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    std::array<uint8_t, 256> scale{};

    explicit Channel(uint32_t channelMask) : mask(channelMask) {
        if (mask == 0) return;  // absent: always 0
        shift = std::countr_zero(mask);
        int bits = std::popcount(mask);
        if (bits > 8) {
            shift += bits - 8;
            bits = 8;
        }
        const uint32_t max = (uint32_t{1} << bits) - 1;
        for (uint32_t v = 0; v <= max; ++v)
            scale[v] = static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
    Channel() = default;

    uint8_t operator()(uint32_t word) const { return scale[(word & mask) >> shift]; }
};

// Turns one stored row into one raster row. The format is chosen once per
// picture; Convert switches on it once per row and then runs a plain loop.
class RowConverter {
  public:
    RowConverter(const DibHeader& header, const Palette& palette)
        : width_(header.width), palette_(palette) {
        switch (header.bitCount) {
            case 1:
                kind_ = Kind::Index1;
                break;
            case 4:
                kind_ = Kind::Index4;
                break;
            case 8:
                kind_ = Kind::Index8;
                break;
            case 24:
                kind_ = Kind::Bgr24;
                break;
            case 16:
                kind_ = Kind::Fields16;
                break;
            default:
                kind_ = header.masks[0] == 0xFF0000 && header.masks[1] == 0xFF00 &&
                                header.masks[2] == 0xFF
                            ? Kind::Bgrx32
                            : Kind::Fields32;
                break;
        }
        if (header.bitCount == 16 || header.bitCount == 32)
            for (size_t i = 0; i < 4; ++i) channels_[i] = Channel(header.masks[i]);
    }

    bool HasAlpha() const { return channels_[3].mask != 0; }

    // `alpha`, when given, receives one byte per pixel of the row.
    void Convert(const uint8_t* in, uint8_t* out, uint8_t* alpha) const {
        const size_t width = static_cast<size_t>(width_);
        const uint8_t* colours = palette_.data();
        switch (kind_) {
            case Kind::Index1: {
                // Whole bytes first, eight pixels each, then the pixels of the
                // last partial byte.
                size_t x = 0;
                for (; x + 8 <= width; x += 8) {
                    const unsigned byte = in[x >> 3];
                    for (unsigned bit = 0; bit < 8; ++bit) {
                        const uint8_t* c = colours + 3 * ((byte >> (7 - bit)) & 1);
                        uint8_t* o = out + 3 * (x + bit);
                        o[0] = c[0];
                        o[1] = c[1];
                        o[2] = c[2];
                    }
                }
                for (; x < width; ++x) {
                    const uint8_t* c = colours + 3 * ((in[x >> 3] >> (7 - (x & 7))) & 1);
                    out[3 * x] = c[0];
                    out[3 * x + 1] = c[1];
                    out[3 * x + 2] = c[2];
                }
                break;
            }
            case Kind::Index4:
                for (size_t x = 0; x < width; ++x) {
                    const uint8_t* c = colours + 3 * ((in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
                    out[3 * x] = c[0];
                    out[3 * x + 1] = c[1];
                    out[3 * x + 2] = c[2];
                }
                break;
            case Kind::Index8:
                for (size_t x = 0; x < width; ++x) {
                    const uint8_t* c = colours + 3 * in[x];
                    out[3 * x] = c[0];
                    out[3 * x + 1] = c[1];
                    out[3 * x + 2] = c[2];
                }
                break;
            case Kind::Bgr24:
                std::memcpy(out, in, 3 * width);
                break;
            case Kind::Bgrx32:
                for (size_t x = 0; x < width; ++x) {
                    out[3 * x] = in[4 * x];
                    out[3 * x + 1] = in[4 * x + 1];
                    out[3 * x + 2] = in[4 * x + 2];
                }
                if (alpha) ConvertAlpha(in, 4, alpha);
                break;
            case Kind::Fields16:
                for (size_t x = 0; x < width; ++x) {
                    const uint32_t word = U16(in + 2 * x);
                    out[3 * x] = channels_[2](word);
                    out[3 * x + 1] = channels_[1](word);
                    out[3 * x + 2] = channels_[0](word);
                }
                if (alpha) ConvertAlpha(in, 2, alpha);
                break;
            case Kind::Fields32:
                for (size_t x = 0; x < width; ++x) {
                    const uint32_t word = U32(in + 4 * x);
                    out[3 * x] = channels_[2](word);
                    out[3 * x + 1] = channels_[1](word);
                    out[3 * x + 2] = channels_[0](word);
                }
                if (alpha) ConvertAlpha(in, 4, alpha);
                break;
        }
    }

  private:
    enum class Kind { Index1, Index4, Index8, Bgr24, Bgrx32, Fields16, Fields32 };

    void ConvertAlpha(const uint8_t* in, size_t bytesPerPixel, uint8_t* alpha) const {
        const Channel& channel = channels_[3];
        const size_t width = static_cast<size_t>(width_);
        if (bytesPerPixel == 2) {
            for (size_t x = 0; x < width; ++x) alpha[x] = channel(U16(in + 2 * x));
        } else {
            for (size_t x = 0; x < width; ++x) alpha[x] = channel(U32(in + 4 * x));
        }
    }

    Kind kind_ = Kind::Index8;
    int32_t width_;
    const Palette& palette_;
    std::array<Channel, 4> channels_{};
};

// Stored rows are read in blocks of about this many bytes.
constexpr size_t kBlockBytes = size_t{1} << 20;

// Rows in one block of rows of `rowBytes` bytes: at least one, at most `rows`.
int32_t BlockRows(size_t rowBytes, int32_t rows) {
    const size_t fit = rowBytes == 0 ? kBlockBytes : kBlockBytes / rowBytes;
    return static_cast<int32_t>(std::clamp<size_t>(fit, 1, static_cast<size_t>(std::max(rows, 1))));
}

// Stored rows of a fixed size from `start` on, read a block at a time: forward
// from the asked row, or (`backwards`, for a bottom-up picture read from its
// top) back from it, so that a whole pass reads every byte once in either
// direction.
class StoredRows {
  public:
    StoredRows(InputFile& file, uint64_t start, size_t rowBytes, int32_t rows, bool backwards)
        : file_(file),
          start_(start),
          rowBytes_(rowBytes),
          rows_(rows),
          backwards_(backwards),
          blockRows_(BlockRows(rowBytes, rows)),
          block_(AllocateBytes(static_cast<size_t>(blockRows_) * rowBytes)) {}

    // Stored row `s` (0 = the first in the file). Throws EReadError when the
    // file ends before it.
    const uint8_t* Row(int32_t s) {
        if (s < first_ || s >= first_ + held_) {
            held_ = 0;  // nothing valid should the read fail
            first_ = backwards_ ? std::max(0, s - blockRows_ + 1) : s;
            const int32_t count = backwards_ ? s - first_ + 1 : std::min(blockRows_, rows_ - s);
            file_.Seek(start_ + static_cast<uint64_t>(first_) * rowBytes_);
            file_.Read(block_.get(), static_cast<size_t>(count) * rowBytes_);
            held_ = count;
        }
        return block_.get() + static_cast<size_t>(s - first_) * rowBytes_;
    }

  private:
    InputFile& file_;
    uint64_t start_;
    size_t rowBytes_;
    int32_t rows_;
    bool backwards_;
    int32_t blockRows_;
    std::unique_ptr<uint8_t[]> block_;
    int32_t first_ = 0;
    int32_t held_ = 0;
};

// The uncompressed pixel data of a bitmap or an icon image.
class PlainDibRows final : public PictureRows {
  public:
    PlainDibRows(InputFile& file, const DibHeader& header, const Palette& palette, DibUse use,
                 std::optional<uint32_t> background)
        : header_(header),
          palette_(palette),
          converter_(header, palette_),
          rowBytes_(static_cast<size_t>(StoredRowBytes(header.width, header.bitCount))),
          pixelStart_(file.Position()) {
        background_ = background;
        PixelForm form = PixelForm::Bgr24;
        if (use == DibUse::Bitmap && header.bitCount == 1) form = PixelForm::Bits1;
        if (use == DibUse::Bitmap && (header.bitCount == 4 || header.bitCount == 8))
            form = PixelForm::Index8;
        SetFormat(header.width, header.height, form);
        std::copy(palette.begin(), palette.end(), MutableColours().begin());
        if (header.width == 0 || header.height == 0) {
            // A picture without pixels has nothing to read, however many
            // empty rows its header names.
            SetBlank();
            return;
        }
        // The stored rows must all be in the file before a byte of the
        // picture's size is asked for.
        const auto height = static_cast<uint64_t>(header.height);
        if (rowBytes_ > file.Remaining() / height) throw EReadError();
        colourRows_.emplace(file, pixelStart_, rowBytes_, header.height, !header.topDown);
        icon_ = use == DibUse::Icon;
        if (form == PixelForm::Index8 && header.bitCount == 4)
            row_ = AllocateBytes(static_cast<size_t>(header.width));
        if (form == PixelForm::Bgr24 && (header.bitCount != 24 || icon_))
            row_ = AllocateBytes(3 * static_cast<size_t>(header.width));
        if (icon_) PrepareIcon(file);
    }

  protected:
    const uint8_t* ReadRow(int32_t y, uint8_t* room) override {
        const int32_t stored = header_.topDown ? y : header_.height - 1 - y;
        const uint8_t* in = colourRows_->Row(stored);
        const size_t width = static_cast<size_t>(header_.width);
        if (Form() == PixelForm::Bits1 || (Form() == PixelForm::Index8 && header_.bitCount == 8))
            return in;
        if (Form() == PixelForm::Index8) {
            uint8_t* out = row_.get();
            for (size_t x = 0; x < width; ++x) out[x] = (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
            return out;
        }
        // A bitmap's 24-bit stored row is the row itself.
        if (header_.bitCount == 24 && !icon_) return in;
        uint8_t* out = room != nullptr ? room : row_.get();
        converter_.Convert(in, out, blend_ ? alpha_.get() : nullptr);
        const uint32_t colour = background_.value_or(0);
        const uint8_t under[3] = {static_cast<uint8_t>(colour >> 16),
                                  static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)};
        if (blend_) {
            const uint8_t* a = alpha_.get();
            uint32_t opaque = 255;
            for (size_t x = 0; x < width; ++x) {
                for (size_t c = 0; c < 3; ++c)
                    out[3 * x + c] = static_cast<uint8_t>(
                        (out[3 * x + c] * a[x] + under[c] * (255 - a[x]) + 127) / 255);
                opaque &= a[x];
            }
            if (opaque != 255 && !background_) NoteTransparency("blended over black");
        } else if (icon_) {
            // Pixels whose AND-mask bit is 1 are transparent: the background.
            const uint8_t* mask = maskRows_->Row(stored);
            bool masked = false;
            for (size_t x = 0; x < width; ++x)
                if ((mask[x >> 3] >> (7 - (x & 7))) & 1) {
                    std::memcpy(out + 3 * x, under, 3);
                    masked = true;
                }
            if (masked && !background_) NoteTransparency("made black");
        }
        return out;
    }

  private:
    // An icon's 32-bit pixels blend over black when any of them has alpha;
    // all other icon images take their AND mask, whose rows follow the colour
    // rows in the same order.
    void PrepareIcon(InputFile& file) {
        const size_t width = static_cast<size_t>(header_.width);
        if (header_.bitCount == 32 && converter_.HasAlpha()) {
            alpha_ = AllocateBytes(width);
            StoredRows scan(file, pixelStart_, rowBytes_, header_.height, false);
            std::unique_ptr<uint8_t[]> colours = AllocateBytes(3 * width);
            for (int32_t s = 0; s < header_.height && !blend_; ++s) {
                converter_.Convert(scan.Row(s), colours.get(), alpha_.get());
                blend_ = std::any_of(alpha_.get(), alpha_.get() + width,
                                     [](uint8_t a) { return a != 0; });
            }
        }
        if (!blend_) {
            const uint64_t maskStart =
                pixelStart_ + rowBytes_ * static_cast<uint64_t>(header_.height);
            maskRows_.emplace(file, maskStart,
                              static_cast<size_t>(StoredRowBytes(header_.width, 1)), header_.height,
                              !header_.topDown);
        }
    }

    DibHeader header_;
    Palette palette_;
    RowConverter converter_;  // refers to palette_
    size_t rowBytes_;
    uint64_t pixelStart_;
    std::optional<StoredRows> colourRows_;
    std::unique_ptr<uint8_t[]> row_;
    bool icon_ = false;
    std::optional<uint32_t> background_;
    bool blend_ = false;
    std::unique_ptr<uint8_t[]> alpha_;
    std::optional<StoredRows> maskRows_;
};

// Sequential bytes of RLE data from a given file position, taken from the
// file in blocks; Offset() is the file position of the next byte handed out.
class ByteSource {
  public:
    ByteSource(InputFile& file, uint64_t offset) : file_(file), base_(offset) {
        file_.Seek(offset);
    }

    uint8_t Next() {
        if (next_ == end_) Refill();
        return buffer_[next_++];
    }

    void Read(uint8_t* out, size_t count) {
        while (count != 0) {
            if (next_ == end_) Refill();
            const size_t take = std::min(count, end_ - next_);
            std::memcpy(out, buffer_ + next_, take);
            next_ += take;
            out += take;
            count -= take;
        }
    }

    uint64_t Offset() const { return base_ + next_; }

  private:
    void Refill() {
        base_ += end_;
        end_ = file_.ReadSome(buffer_, sizeof buffer_);
        next_ = 0;
        if (end_ == 0) throw EReadError();
    }

    InputFile& file_;
    uint64_t base_;  // file position of buffer_[0]
    uint8_t buffer_[4096];
    size_t next_ = 0;
    size_t end_ = 0;
};

// Where RLE decoding stands: the next code's file position, the column its
// pixels go to and the stored row (0 = the first in the file) they belong
// to; or the end of the picture, once the data said so.
struct RleState {
    uint64_t offset = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool ended = false;
};

// RLE4 and RLE8, as palette indices. Pixels the data never reach (skipped by
// delta codes or left after an early end of bitmap) take palette index 0.
// Runs that go past the right edge are cut there; codes that go past the last
// row end the picture.
//
// The rows are decoded a block at a time. Stored in file order (top-down),
// each block goes on where the last one stopped. Bottom-up, the picture's top
// is the data's end, so the first row asked for runs through all the data
// once, without keeping pixels, to note the state at the start of each
// block; the blocks are then decoded from those states, the last one first.
class RleDibRows final : public PictureRows {
  public:
    RleDibRows(InputFile& file, const DibHeader& header, const Palette& palette)
        : file_(file), header_(header) {
        SetFormat(header.width, header.height, PixelForm::Index8);
        std::copy(palette.begin(), palette.end(), MutableColours().begin());
        if (header.width == 0 || header.height == 0) {
            SetBlank();
            return;
        }
        const uint64_t pixels =
            static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
        if (pixels > kRleSmallPicture && pixels / kRlePixelsPerByte > file.Remaining())
            throw EReadError();
        blockRows_ = BlockRows(static_cast<size_t>(header.width), header.height);
        block_ = AllocateBytes(static_cast<size_t>(blockRows_) * static_cast<size_t>(header.width));
        start_.offset = file.Position();
    }

  protected:
    const uint8_t* ReadRow(int32_t y, uint8_t* /*room*/) override {
        const int32_t stored = header_.topDown ? y : header_.height - 1 - y;
        const int32_t block = stored / blockRows_;
        if (block != heldBlock_) {
            if (header_.topDown) {
                // Blocks come in file order: each goes on from the last.
                start_ = Decode(start_, block, block_.get());
            } else {
                if (starts_.empty()) NoteBlockStarts();
                Decode(starts_[static_cast<size_t>(block)], block, block_.get());
            }
            heldBlock_ = block;
        }
        return block_.get() + static_cast<size_t>(stored - block * blockRows_) *
                                  static_cast<size_t>(header_.width);
    }

  private:
    void NoteBlockStarts() {
        const int32_t blocks = (header_.height + blockRows_ - 1) / blockRows_;
        starts_.reserve(static_cast<size_t>(blocks));
        RleState state = start_;
        for (int32_t b = 0; b < blocks; ++b) {
            starts_.push_back(state);
            state = Decode(state, b, nullptr);
        }
    }

    // Decodes the codes of block `block` from `state` into `out` (its rows,
    // cleared first) or, without `out`, only follows them. Returns the state
    // at the block's end.
    RleState Decode(RleState state, int32_t block, uint8_t* out) {
        const int32_t width = header_.width;
        const int32_t first = block * blockRows_;
        const int32_t end = std::min(first + blockRows_, header_.height);
        if (out != nullptr)
            std::memset(out, 0, static_cast<size_t>(end - first) * static_cast<size_t>(width));
        if (state.ended || state.y >= end) return state;
        const bool rle4 = header_.compression == Compression::Rle4;
        ByteSource in(file_, state.offset);
        int32_t x = state.x;
        int32_t y = state.y;
        uint8_t literal[256];
        const auto row = [&]() { return out + static_cast<size_t>(y - first) * width; };
        bool ended = false;
        while (!ended && y < end) {
            const uint8_t count = in.Next();
            const uint8_t value = in.Next();
            if (count != 0) {
                const int32_t n = std::min<int32_t>(count, width - x);
                if (out != nullptr) {
                    if (rle4) {
                        const uint8_t pair[2] = {static_cast<uint8_t>(value >> 4),
                                                 static_cast<uint8_t>(value & 15)};
                        for (int32_t i = 0; i < n; ++i) row()[x + i] = pair[i & 1];
                    } else if (n > 0) {
                        std::memset(row() + x, value, static_cast<size_t>(n));
                    }
                }
                x += n;
                continue;
            }
            switch (value) {
                case 0:  // end of line
                    ++y;
                    x = 0;
                    break;
                case 1:  // end of bitmap
                    ended = true;
                    break;
                case 2: {  // delta: move right and down
                    const uint8_t dx = in.Next();
                    const uint8_t dy = in.Next();
                    y += dy;
                    x = std::min<int32_t>(x + dx, width);
                    break;
                }
                default: {  // absolute mode: `value` pixels as they are, padded to 2 bytes
                    const size_t bytes = rle4 ? (value + 1u) / 2 : value;
                    in.Read(literal, bytes + (bytes & 1));
                    const int32_t n = std::min<int32_t>(value, width - x);
                    if (out != nullptr) {
                        if (rle4) {
                            for (int32_t i = 0; i < n; ++i)
                                row()[x + i] =
                                    (i & 1) ? literal[i >> 1] & 15 : literal[i >> 1] >> 4;
                        } else if (n > 0) {
                            std::memcpy(row() + x, literal, static_cast<size_t>(n));
                        }
                    }
                    x += n;
                    break;
                }
            }
        }
        return RleState{in.Offset(), x, y, ended};
    }

    InputFile& file_;
    DibHeader header_;
    int32_t blockRows_ = 1;
    std::unique_ptr<uint8_t[]> block_;
    int32_t heldBlock_ = -1;
    RleState start_;                // the data's start; top-down, where the next block starts
    std::vector<RleState> starts_;  // bottom-up: each block's start
};

}  // namespace

DibHeader ReadDibHeader(InputFile& file) {
    uint8_t bytes[124] = {};
    file.Read(bytes, 4);
    DibHeader header;
    const uint32_t size = U32(bytes);
    header.headerSize = size;
    const bool core = size == 12;
    const bool windows = IsWindowsHeaderSize(size);
    const bool os2 = !windows && size >= 16 && size <= 64;  // OS/2 2.x: any prefix of 64 bytes
    if (!core && !windows && !os2) ThrowInvalid();
    file.Read(bytes + 4, size - 4);

    uint16_t planes;
    uint32_t compression = kBiRgb;
    uint32_t coloursUsed = 0;
    if (core) {
        header.width = U16(bytes + 4);
        header.height = U16(bytes + 6);
        planes = U16(bytes + 8);
        header.bitCount = U16(bytes + 10);
        header.paletteEntrySize = 3;
    } else {
        const auto width = static_cast<int32_t>(U32(bytes + 4));
        const auto height = static_cast<int32_t>(U32(bytes + 8));
        if (width < 0 || height == std::numeric_limits<int32_t>::min()) ThrowInvalid();
        header.width = width;
        header.topDown = height < 0;
        header.height = height < 0 ? -height : height;
        planes = U16(bytes + 12);
        header.bitCount = U16(bytes + 14);
        compression = U32(bytes + 16);
        coloursUsed = U32(bytes + 32);
    }
    const uint16_t bits = header.bitCount;
    if (planes != 1) ThrowInvalid();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        ThrowInvalid();

    if (bits == 16) header.masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (bits == 32) header.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    switch (compression) {
        case kBiRgb:
            header.compression = Compression::Rgb;
            break;
        case kBiRle8:
            if (bits != 8) ThrowInvalid();
            header.compression = Compression::Rle8;
            break;
        case kBiRle4:
            if (bits != 4) ThrowInvalid();
            header.compression = Compression::Rle4;
            break;
        case kBiBitFields:
        case kBiAlphaBitFields: {
            if (os2 || (bits != 16 && bits != 32)) ThrowInvalid();
            header.compression = Compression::BitFields;
            if (size >= 52) {
                // Version 2 and later headers hold the masks themselves.
                header.masks = {U32(bytes + 40), U32(bytes + 44), U32(bytes + 48),
                                size >= 56 ? U32(bytes + 52) : 0};
            } else {
                // After a 40-byte header the masks follow it.
                uint8_t masks[16] = {};
                file.Read(masks, compression == kBiAlphaBitFields ? 16 : 12);
                header.masks = {U32(masks), U32(masks + 4), U32(masks + 8), U32(masks + 12)};
            }
            for (uint32_t mask : header.masks)
                if (!IsContiguous(mask)) ThrowInvalid();
            break;
        }
        default:
            ThrowInvalid();  // JPEG, PNG, OS/2 Huffman and RLE24, unknown codes
    }

    if (core)
        header.paletteEntries = bits <= 8 ? 1u << bits : 0;
    else
        header.paletteEntries = coloursUsed != 0 ? coloursUsed : (bits <= 8 ? 1u << bits : 0);
    return header;
}

Palette ReadPalette(InputFile& file, const DibHeader& header, uint32_t entries) {
    Palette palette{};
    const uint32_t addressable = header.bitCount <= 8 ? 1u << header.bitCount : 0;
    const uint32_t kept = std::min(entries, addressable);
    const uint32_t entrySize = header.paletteEntrySize;
    uint8_t bytes[256 * 4];
    file.Read(bytes, kept * entrySize);
    for (uint32_t i = 0; i < kept; ++i)
        std::memcpy(palette.data() + 3 * i, bytes + entrySize * i, 3);
    if (entries > kept) file.Skip(uint64_t{entries - kept} * entrySize);
    return palette;
}

std::unique_ptr<PictureRows> OpenDibRows(InputFile& file, const DibHeader& header,
                                         const Palette& palette, DibUse use,
                                         std::optional<uint32_t> background) {
    if (header.compression == Compression::Rle8 || header.compression == Compression::Rle4)
        return std::make_unique<RleDibRows>(file, header, palette);
    return std::make_unique<PlainDibRows>(file, header, palette, use, background);
}

}  // namespace pixoran::dib
