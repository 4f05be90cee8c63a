// TIFF pictures through libtiff: the first directory, converted to 8 bits per
// channel by libtiff's RGBA image interface, alpha ignored. Every failure is
// "Invalid image"; libtiff's own errors and warnings are recorded or dropped,
// never printed.
//
// The common layouts (bilevel, 8-bit grey and 8-bit RGB with interleaved
// samples, top row first) are read one scanline at a time, so only one row
// exists whatever the strips are like (tiled files: a row of tiles at a
// time, each tile once, into a band of the tiles' height): bilevel rows arrive as
// Bits1 (the colour table black and white, in the file's photometric sense),
// grey ones as Index8 (a grey colour table, inverted for min-is-white), RGB as
// Bgr24. Everything else goes through libtiff's RGBA interface in bands of one
// strip row (or one tile row), so each strip is decoded once and only a band
// of 32-bit pixels is held; a compressed file of that kind stored as one
// single strip can only be decoded as a whole, and its band is then the whole
// picture. Bands of a file stored bottom-up are decoded last first, so that
// the rows still come from the top. BigTIFF files read like the others.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "readers.h"

namespace pixoran {

namespace {

constexpr const char* kInvalidImage = "Invalid image";

// Pictures up to this size are always accepted; beyond it the rest of the
// file must be able to describe them.
constexpr double kAlwaysAcceptedPixels = double(1 << 24);
// libtiff refuses any single allocation beyond this (a strip, a tile, a tag).
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{512} << 20;

// The most pixels one byte of the file can describe. Uncompressed data hold
// their bits as they are; fax coding describes a blank bilevel line in a few
// bits; the general codecs (LZW, Deflate, PackBits, JPEG) stay well below 4096
// pixels per byte.
double MaxPixelsPerByte(TIFF* tiff) {
    uint16_t compression = COMPRESSION_NONE, bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const double bitsPerPixel = std::max(1.0, double(bits) * samples);
    if (compression == COMPRESSION_NONE) return 8.0 / bitsPerPixel;
    return bitsPerPixel == 1.0 ? 65536.0 : 4096.0;
}

// The TIFF stream as libtiff sees it: offsets count from where the reader
// was handed the file.
struct TiffStream {
    InputFile* file;
    uint64_t base;
};

tmsize_t OnRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* stream = static_cast<TiffStream*>(handle);
    if (size <= 0) return 0;
    try {
        return static_cast<tmsize_t>(stream->file->ReadSome(buffer, static_cast<size_t>(size)));
    } catch (...) {
        return -1;
    }
}

tmsize_t OnWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t OnSeek(thandle_t handle, toff_t offset, int whence) {
    auto* stream = static_cast<TiffStream*>(handle);
    uint64_t target = 0;
    switch (whence) {
        case SEEK_SET:
            target = stream->base + offset;
            break;
        case SEEK_CUR:
            target = stream->file->Position() + offset;
            break;
        case SEEK_END:
            target = stream->file->Size() + offset;
            break;
        default:
            return static_cast<toff_t>(-1);
    }
    if (target < stream->base) return static_cast<toff_t>(-1);
    try {
        stream->file->Seek(target);
    } catch (...) {
        return static_cast<toff_t>(-1);
    }
    return target - stream->base;
}

int OnClose(thandle_t) { return 0; }

toff_t OnSize(thandle_t handle) {
    auto* stream = static_cast<TiffStream*>(handle);
    return stream->file->Size() - stream->base;
}

int OnMap(thandle_t, void**, toff_t*) { return 0; }

void OnUnmap(thandle_t, void*, toff_t) {}

// Failures show in the results of the calls (a decoding error makes
// TIFFRGBAImageGet fail, as we ask it to stop at the first one); the texts
// themselves are dropped.
int OnError(TIFF*, void*, const char*, const char*, va_list) {
    return 1;  // handled: libtiff's global handler stays silent
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
};

// Alpha is ignored: marking every extra sample "unspecified" makes libtiff
// deliver the colour channels as stored, without premultiplying them by an
// unassociated alpha.
void IgnoreAlpha(TIFF* tiff) {
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count > 0) {
        std::vector<uint16_t> unspecified(count, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, count, unspecified.data());
    }
}

// The layouts read scanline by scanline, converted as libtiff's RGBA
// interface converts them (alpha and other extra samples ignored).
enum class ScanlineLayout { None, Bilevel, Grey, Rgb };

struct ScanlineFormat {
    ScanlineLayout layout = ScanlineLayout::None;
    bool minIsWhite = false;  // grey and bilevel: 0 is white
    uint16_t samples = 1;     // samples per pixel, extra samples included
    uint16_t bits = 8;        // bits per sample
};

ScanlineFormat ChooseScanlineFormat(TIFF* tiff) {
    ScanlineFormat format;
    uint16_t bits = 0, samples = 0, planar = 0, compression = 0, orientation = 0, sampleFormat = 0;
    uint16_t photometric = 0;
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return format;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    if (planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT ||
        sampleFormat != SAMPLEFORMAT_UINT || compression == COMPRESSION_JPEG ||
        compression == COMPRESSION_OJPEG || extraCount >= samples)
        return format;
    const int colours = samples - extraCount;
    format.samples = samples;
    format.bits = bits;
    if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
        colours == 1) {
        format.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        if (bits == 1 && samples == 1) format.layout = ScanlineLayout::Bilevel;
        if (bits == 8) format.layout = ScanlineLayout::Grey;
    } else if (photometric == PHOTOMETRIC_RGB && colours == 3 && bits == 8) {
        format.layout = ScanlineLayout::Rgb;
    }
    return format;
}

// A scanline of the Grey and Rgb layouts without the extra samples, in the
// rows' form (bilevel scanlines are the rows themselves).
void ConvertScanline(const ScanlineFormat& format, const uint8_t* source, uint8_t* target,
                     uint32_t width) {
    switch (format.layout) {
        case ScanlineLayout::Grey:
            for (uint32_t x = 0; x < width; ++x, source += format.samples) target[x] = source[0];
            break;
        case ScanlineLayout::Rgb:
            for (uint32_t x = 0; x < width; ++x, source += format.samples, target += 3) {
                target[0] = source[2];
                target[1] = source[1];
                target[2] = source[0];
            }
            break;
        case ScanlineLayout::Bilevel:
        case ScanlineLayout::None:
            break;
    }
}

class TiffRows final : public PictureRows {
  public:
    explicit TiffRows(InputFile& file) : stream_{&file, file.Position()} {
        // Anything libtiff reports outside a handle of ours must not reach
        // the terminal either.
        static const bool kSilenced = [] {
            TIFFSetErrorHandler(nullptr);
            TIFFSetWarningHandler(nullptr);
            return true;
        }();
        (void)kSilenced;

        std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
        if (!options) throw EOutOfMemory();
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &stream_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &stream_);

        // "m": no memory mapping, the file is read through InputFile.
        tiff_.reset(TIFFClientOpenExt(file.Path().c_str(), "rm", &stream_, OnRead, OnWrite, OnSeek,
                                      OnClose, OnSize, OnMap, OnUnmap, options.get()));
        if (!tiff_) throw EInvalidGraphic(kInvalidImage);
        TIFF* tiff = tiff_.get();

        char message[1024] = {};
        if (TIFFRGBAImageOK(tiff, message) != 1) throw EInvalidGraphic(kInvalidImage);
        uint32_t width = 0;
        uint32_t height = 0;
        if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 || width > INT32_MAX ||
            height > INT32_MAX)
            throw EInvalidGraphic(kInvalidImage);
        const double pixels = double(width) * height;
        if (pixels > kAlwaysAcceptedPixels &&
            pixels > double(OnSize(&stream_)) * MaxPixelsPerByte(tiff))
            throw EInvalidGraphic(kInvalidImage);

        format_ = ChooseScanlineFormat(tiff);
        if (format_.layout != ScanlineLayout::None) {
            const bool bilevel = format_.layout == ScanlineLayout::Bilevel;
            SetFormat(static_cast<int32_t>(width), static_cast<int32_t>(height),
                      bilevel                                  ? PixelForm::Bits1
                      : format_.layout == ScanlineLayout::Grey ? PixelForm::Index8
                                                               : PixelForm::Bgr24);
            ColourTable& colours = MutableColours();
            const uint8_t flip = format_.minIsWhite ? 255 : 0;
            for (int v = 0; v < 256; ++v) {
                // Bilevel: bit 1 is white unless 0 is (min-is-white).
                const uint8_t value =
                    static_cast<uint8_t>((bilevel ? (v == 1 ? 255 : 0) : v) ^ flip);
                if (bilevel && v > 1) break;
                colours[3 * v] = colours[3 * v + 1] = colours[3 * v + 2] = value;
            }
            const tmsize_t lineBytes = TIFFScanlineSize(tiff);
            if (lineBytes <= 0) throw EInvalidGraphic(kInvalidImage);
            lineBytes_ = static_cast<size_t>(lineBytes);
            if (!bilevel) row_ = AllocateBytes(RowBytes());
            if (TIFFIsTiled(tiff)) {
                PrepareTiles(tiff, width, height);
                return;
            }
            line_ = AllocateBytes(lineBytes_);
            return;
        }

        IgnoreAlpha(tiff);
        if (TIFFRGBAImageBegin(&rgba_.image, tiff, 1, message) != 1)
            throw EInvalidGraphic(kInvalidImage);
        rgba_.begun = true;
        rgba_.image.req_orientation = ORIENTATION_TOPLEFT;
        if (rgba_.image.width != width || rgba_.image.height != height)
            throw EInvalidGraphic(kInvalidImage);
        SetFormat(static_cast<int32_t>(width), static_cast<int32_t>(height), PixelForm::Bgr24);
        if (width == 0 || height == 0) {
            SetBlank();
            return;
        }

        // One band is one strip row or tile row of the file.
        bandRows_ = height;
        if (TIFFIsTiled(tiff)) {
            uint32_t tileLength = 0;
            if (TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength) == 1 && tileLength > 0)
                bandRows_ = tileLength;
        } else {
            uint32_t rowsPerStrip = 0;
            if (TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) == 1 &&
                rowsPerStrip > 0)
                bandRows_ = rowsPerStrip;
        }
        bandRows_ = std::min(bandRows_, height);
        bandBytes_ = AllocateBytes(size_t{4} * width * bandRows_);
        row_ = AllocateBytes(RowBytes());
        // libtiff flips each band by itself; with a file stored bottom-up the
        // bands also land in mirrored order.
        const uint16_t orientation = rgba_.image.orientation;
        bottomUp_ = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
                    orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    }

  protected:
    const uint8_t* ReadRow(int32_t y, uint8_t* room) override {
        TIFF* tiff = tiff_.get();
        const auto width = static_cast<uint32_t>(Width());
        if (format_.layout != ScanlineLayout::None) {
            const uint8_t* line =
                tileWidth_ != 0 ? TiledLine(tiff, static_cast<uint32_t>(y)) : line_.get();
            if (tileWidth_ == 0 &&
                TIFFReadScanline(tiff, line_.get(), static_cast<uint32_t>(y), 0) != 1)
                throw EInvalidGraphic(kInvalidImage);
            if (format_.layout == ScanlineLayout::Bilevel) return line;
            uint8_t* out = room != nullptr ? room : row_.get();
            ConvertScanline(format_, line, out, width);
            return out;
        }

        // The band that holds row y: band b starts at file row b × bandRows
        // and lands at rows height - first - rows onwards when bottom-up.
        const auto height = static_cast<uint32_t>(Height());
        const auto row = static_cast<uint32_t>(y);
        const uint32_t fileRow = bottomUp_ ? height - 1 - row : row;
        const uint32_t first = fileRow / bandRows_ * bandRows_;
        const uint32_t rows = std::min(bandRows_, height - first);
        if (!haveBand_ || first != bandFirst_) {
            haveBand_ = false;
            rgba_.image.row_offset = static_cast<int>(first);
            rgba_.image.col_offset = 0;
            if (TIFFRGBAImageGet(&rgba_.image, Band(), width, rows) != 1)
                throw EInvalidGraphic(kInvalidImage);
            haveBand_ = true;
            bandFirst_ = first;
        }
        const uint32_t target = bottomUp_ ? height - first - rows : first;
        const uint32_t* source = Band() + size_t{row - target} * width;
        uint8_t* out = room != nullptr ? room : row_.get();
        uint8_t* p = out;
        for (uint32_t x = 0; x < width; ++x, p += 3) {
            const uint32_t pixel = source[x];
            p[0] = static_cast<uint8_t>(TIFFGetB(pixel));
            p[1] = static_cast<uint8_t>(TIFFGetG(pixel));
            p[2] = static_cast<uint8_t>(TIFFGetR(pixel));
        }
        return out;
    }

  private:
    uint32_t* Band() { return reinterpret_cast<uint32_t*>(bandBytes_.get()); }

    // A tiled file of a scanline layout is read a row of tiles at a time
    // into a band of scanlines (a tile's height of them), each tile once.
    // Tiles start on whole bytes (their width is a multiple of 16 pixels).
    void PrepareTiles(TIFF* tiff, uint32_t width, uint32_t height) {
        uint32_t tileWidth = 0;
        uint32_t tileLength = 0;
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        const tmsize_t tileRowBytes = TIFFTileRowSize(tiff);
        if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength) != 1 || tileWidth == 0 ||
            tileLength == 0 || tileBytes <= 0 || tileRowBytes <= 0 ||
            uint64_t{tileWidth} * format_.bits * format_.samples % 8 != 0)
            throw EInvalidGraphic(kInvalidImage);
        tileWidth_ = tileWidth;
        tileLength_ = std::min(tileLength, std::max(height, 1u));
        tileRowBytes_ = static_cast<size_t>(tileRowBytes);
        tile_ = AllocateBytes(static_cast<size_t>(tileBytes));
        // The band: whole scanlines of the tiles' height.
        if (lineBytes_ > SIZE_MAX / tileLength_) throw EOutOfMemory();
        bandBytes_ = AllocateBytes(lineBytes_ * tileLength_);
        (void)width;
    }

    const uint8_t* TiledLine(TIFF* tiff, uint32_t y) {
        const uint32_t first = y / tileLength_ * tileLength_;
        if (!haveBand_ || first != bandFirst_) {
            haveBand_ = false;
            const auto width = static_cast<uint32_t>(Width());
            const uint32_t rows = std::min(tileLength_, static_cast<uint32_t>(Height()) - first);
            const uint64_t bitsPerPixel = uint64_t{format_.bits} * format_.samples;
            for (uint32_t x = 0; x < width; x += tileWidth_) {
                if (TIFFReadTile(tiff, tile_.get(), x, first, 0, 0) < 0)
                    throw EInvalidGraphic(kInvalidImage);
                const size_t offset = static_cast<size_t>(uint64_t{x} * bitsPerPixel / 8);
                const size_t take = std::min(tileRowBytes_, lineBytes_ - offset);
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(bandBytes_.get() + r * lineBytes_ + offset,
                                tile_.get() + r * tileRowBytes_, take);
            }
            haveBand_ = true;
            bandFirst_ = first;
        }
        return bandBytes_.get() + (y - first) * lineBytes_;
    }

    TiffStream stream_;
    std::unique_ptr<TIFF, TiffCloser> tiff_;
    ScanlineFormat format_;
    std::unique_ptr<uint8_t[]> line_;
    std::unique_ptr<uint8_t[]> row_;
    size_t lineBytes_ = 0;    // one scanline as the file stores it
    uint32_t tileWidth_ = 0;  // 0: strips, read by scanline
    uint32_t tileLength_ = 0;
    size_t tileRowBytes_ = 0;
    std::unique_ptr<uint8_t[]> tile_;
    RgbaImage rgba_;  // ended before the file closes: declared after it
    uint32_t bandRows_ = 1;
    std::unique_ptr<uint8_t[]> bandBytes_;
    bool bottomUp_ = false;
    bool haveBand_ = false;
    uint32_t bandFirst_ = 0;
};

}  // namespace

std::unique_ptr<PictureRows> OpenTiffRows(InputFile& file) {
    return std::make_unique<TiffRows>(file);
}

PreviewRaster ReadTiff(InputFile& file) { return ReadWholePicture(*OpenTiffRows(file)); }

}  // namespace pixoran
