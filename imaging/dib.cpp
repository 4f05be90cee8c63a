#include "dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "pixoran/core/errors.h"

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

// Sequential bytes of RLE data, taken from the file in blocks.
class ByteSource {
  public:
    explicit ByteSource(InputFile& file) : file_(file) {}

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

  private:
    void Refill() {
        end_ = file_.ReadSome(buffer_, sizeof buffer_);
        next_ = 0;
        if (end_ == 0) throw EReadError();
    }

    InputFile& file_;
    uint8_t buffer_[4096];
    size_t next_ = 0;
    size_t end_ = 0;
};

void IndicesToRow(const uint8_t* indices, size_t width, const Palette& palette, uint8_t* out) {
    for (size_t x = 0; x < width; ++x) {
        const uint8_t* c = palette.data() + 3 * indices[x];
        out[3 * x] = c[0];
        out[3 * x + 1] = c[1];
        out[3 * x + 2] = c[2];
    }
}

// RLE4 and RLE8. Pixels the data never reach (skipped by delta codes or left
// after an early end of bitmap) take palette colour 0. Runs that go past the
// right edge are cut there; codes that go past the last row end the picture.
PreviewRaster DecodeRle(InputFile& file, const DibHeader& header, const Palette& palette) {
    const uint64_t pixels =
        static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
    if (pixels > kRleSmallPicture && pixels / kRlePixelsPerByte > file.Remaining())
        throw EReadError();

    PreviewRaster raster(header.width, header.height);
    const int32_t width = header.width;
    const int32_t height = header.height;
    const bool rle4 = header.compression == Compression::Rle4;
    std::vector<uint8_t> indices(static_cast<size_t>(width), 0);
    uint8_t literal[256];

    auto rasterRow = [&](int32_t stored) {
        return raster.Row(header.topDown ? stored : height - 1 - stored);
    };
    // Writes the pending row and starts the next one from colour 0.
    auto flush = [&](int32_t stored) {
        IndicesToRow(indices.data(), indices.size(), palette, rasterRow(stored));
        std::fill(indices.begin(), indices.end(), uint8_t{0});
    };

    ByteSource in(file);
    int32_t x = 0;
    int32_t y = 0;  // stored row, 0 = the first one in the file
    bool ended = false;
    while (!ended && y < height) {
        const uint8_t count = in.Next();
        const uint8_t value = in.Next();
        if (count != 0) {
            const int32_t n = std::min<int32_t>(count, width - x);
            if (rle4) {
                const uint8_t pair[2] = {static_cast<uint8_t>(value >> 4),
                                         static_cast<uint8_t>(value & 15)};
                for (int32_t i = 0; i < n; ++i) indices[static_cast<size_t>(x + i)] = pair[i & 1];
            } else if (n > 0) {
                std::memset(indices.data() + x, value, static_cast<size_t>(n));
            }
            x += n;
            continue;
        }
        switch (value) {
            case 0:  // end of line
                flush(y);
                ++y;
                x = 0;
                break;
            case 1:  // end of bitmap
                ended = true;
                break;
            case 2: {  // delta: move right and down
                const uint8_t dx = in.Next();
                const uint8_t dy = in.Next();
                if (dy != 0) {
                    flush(y);
                    for (int32_t k = 1; k < dy && y + k < height; ++k) flush(y + k);
                    y += dy;
                }
                x = std::min<int32_t>(x + dx, width);
                break;
            }
            default: {  // absolute mode: `value` pixels stored as they are, padded to 2 bytes
                const size_t bytes = rle4 ? (value + 1u) / 2 : value;
                in.Read(literal, bytes + (bytes & 1));
                const int32_t n = std::min<int32_t>(value, width - x);
                if (rle4) {
                    for (int32_t i = 0; i < n; ++i)
                        indices[static_cast<size_t>(x + i)] =
                            (i & 1) ? literal[i >> 1] & 15 : literal[i >> 1] >> 4;
                } else if (n > 0) {
                    std::memcpy(indices.data() + x, literal, static_cast<size_t>(n));
                }
                x += n;
                break;
            }
        }
    }
    for (; y < height; ++y) flush(y);
    return raster;
}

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

PreviewRaster DecodePixels(InputFile& file, const DibHeader& header, const Palette& palette,
                           std::vector<uint8_t>* alpha) {
    if (alpha) alpha->clear();
    // A picture without pixels has nothing to read, however many empty rows
    // its header names.
    if (header.width == 0 || header.height == 0) return PreviewRaster(header.width, header.height);
    if (header.compression == Compression::Rle8 || header.compression == Compression::Rle4)
        return DecodeRle(file, header, palette);

    // The stored rows must all be in the file before a byte of raster is asked for.
    const uint64_t rowBytes = StoredRowBytes(header.width, header.bitCount);
    const auto height = static_cast<uint64_t>(header.height);
    if (height != 0 && rowBytes > file.Remaining() / height) throw EReadError();

    PreviewRaster raster(header.width, header.height);
    const RowConverter converter(header, palette);
    const bool withAlpha = alpha != nullptr && converter.HasAlpha();
    const size_t width = static_cast<size_t>(header.width);
    if (withAlpha) alpha->assign(width * height, 0);

    // 24-bit stored rows have the raster's own layout and padding: they are read
    // straight into place.
    const bool direct = header.bitCount == 24;
    std::vector<uint8_t> row(direct ? 0 : static_cast<size_t>(rowBytes));
    for (int32_t i = 0; i < header.height; ++i) {
        const int32_t y = header.topDown ? i : header.height - 1 - i;
        if (direct) {
            file.Read(raster.Row(y), static_cast<size_t>(rowBytes));
            continue;
        }
        file.Read(row.data(), row.size());
        converter.Convert(row.data(), raster.Row(y),
                          withAlpha ? alpha->data() + width * static_cast<size_t>(y) : nullptr);
    }
    return raster;
}

}  // namespace pixoran::dib
