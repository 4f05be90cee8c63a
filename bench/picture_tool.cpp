// Pictures for the whole-run benchmarks, made at benchmark time, and the
// plain library decode they are measured against.
//
//   picture_tool bmp|png|tiff KIND WIDTH HEIGHT OUT
//       a black-and-white picture at 1 bit per pixel: a bitmap (bottom-up,
//       colour 0 white, 1 black), a grey PNG (0 black) or a min-is-white TIFF
//       in Deflate strips. KIND: solid (all black), lineart (lines of
//       seven-segment glyphs in five stroke widths, about a fifth black),
//       sparse (the same with glyphs in one line of eight) or noise (each
//       pixel black or white at random). Rows are made one at a
//       time, so a picture of any size costs a row of memory.
//   picture_tool jpeg WIDTH HEIGHT OUT
//       a colour photograph stand-in (smooth shading, texture and grain) at
//       quality 90.
//   picture_tool bilevel JPEG THRESHOLD OUT.bmp
//       the JPEG thresholded (black where (r + g + b) / 3 <= THRESHOLD) as a
//       1-bit bitmap: the same cells as the converter makes of the JPEG, so
//       that converting it measures the output side alone.
//   picture_tool decode FILE
//       decodes FILE (PNG, TIFF, JPEG by its extension) with the library's
//       plain row interface, as a viewer would, and prints the seconds taken.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "picture_tool: %s\n", message.c_str());
    std::exit(1);
}

// The black pixels of a picture, a row at a time, as bits: the first pixel in
// the most significant bit of the first byte, 1 for black.
class Bilevel {
  public:
    Bilevel(std::string kind, int64_t width) : kind_(std::move(kind)), width_(width) {
        if (kind_ != "solid" && kind_ != "lineart" && kind_ != "sparse" && kind_ != "noise")
            Fail("unknown kind " + kind_);
    }

    size_t RowBytes() const { return static_cast<size_t>((width_ + 7) / 8); }

    void Row(int64_t y, uint8_t* bits) {
        const size_t bytes = RowBytes();
        if (kind_ == "solid") {
            std::memset(bits, 0xFF, bytes);
        } else if (kind_ == "noise") {
            for (size_t i = 0; i < bytes; ++i) bits[i] = static_cast<uint8_t>(Random() >> 56);
        } else {
            std::memset(bits, 0, bytes);
            LineArtRow(y, bits, kind_ == "sparse" ? 8 : 1);
        }
        if (width_ % 8 != 0) bits[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width_ % 8));
    }

  private:
    uint64_t Random() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    void Span(uint8_t* bits, int64_t from, int64_t to) {
        from = std::max<int64_t>(from, 0);
        to = std::min(to, width_);
        for (int64_t x = from; x < to;) {
            if (x % 8 == 0 && x + 8 <= to) {
                bits[x / 8] = 0xFF;
                x += 8;
            } else {
                bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                ++x;
            }
        }
    }

    // Text lines of glyphs 6 s wide and 11 s high on a 8 s × 14 s pitch,
    // s cycling through 2, 3, 4, 6, 8 from one line to the next; each glyph
    // is a digit chosen by a hash of its line and column.
    // `every`: only one text line in so many has glyphs, the rest is blank.
    void LineArtRow(int64_t y, uint8_t* bits, int64_t every) {
        static constexpr int64_t kScales[] = {2, 3, 4, 6, 8};
        int64_t top = 0;
        int64_t line = 0;
        // Lines repeat every 14 × (2 + 3 + 4 + 6 + 8) rows.
        constexpr int64_t kCycle = 14 * (2 + 3 + 4 + 6 + 8);
        const int64_t cycle = y / kCycle;
        int64_t offset = y % kCycle;
        int64_t s = 2;
        for (int64_t k = 0;; ++k) {
            s = kScales[k % 5];
            if (offset < 14 * s) {
                line = cycle * 5 + k;
                top = offset;
                break;
            }
            offset -= 14 * s;
        }
        // Segments: a top, b upper right, c lower right, d bottom, e lower
        // left, f upper left, g middle, as on a seven-segment display.
        static constexpr uint8_t kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        const int64_t dy = top;
        if (dy >= 11 * s || line % every != 0) return;
        const bool topBar = dy < s;
        const bool middleBar = dy >= 5 * s && dy < 6 * s;
        const bool bottomBar = dy >= 10 * s;
        const bool upper = dy < 6 * s;
        const bool lower = dy >= 5 * s;
        const int64_t pitch = 8 * s;
        for (int64_t column = 0; column * pitch < width_; ++column) {
            uint64_t hash = static_cast<uint64_t>(line) * 0x9E3779B97F4A7C15u ^
                            static_cast<uint64_t>(column) * 0xC2B2AE3D27D4EB4Fu;
            hash ^= hash >> 29;
            const uint8_t segments = kDigits[hash % 10];
            const int64_t x = column * pitch + s;
            if ((topBar && (segments & 0x01)) || (middleBar && (segments & 0x40)) ||
                (bottomBar && (segments & 0x08))) {
                Span(bits, x, x + 6 * s);
                continue;
            }
            const bool left = (upper && (segments & 0x20)) || (lower && (segments & 0x10));
            const bool right = (upper && (segments & 0x02)) || (lower && (segments & 0x04));
            if (left) Span(bits, x, x + s);
            if (right) Span(bits, x + 5 * s, x + 6 * s);
        }
    }

    std::string kind_;
    int64_t width_;
    uint64_t state_ = 0x2545F4914F6CDD1Du;
};

void PutLe(std::FILE* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), out);
}

void MakeBitmap(Bilevel& picture, int64_t width, int64_t height, const char* path) {
    const uint64_t stride = static_cast<uint64_t>((width + 31) / 32 * 4);
    const uint64_t data = stride * static_cast<uint64_t>(height);
    if (data + 62 > UINT32_MAX) Fail("too large for a bitmap file");
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) Fail(std::string("cannot create ") + path);
    std::fputs("BM", out);
    PutLe(out, static_cast<uint32_t>(62 + data), 4);
    PutLe(out, 0, 4);
    PutLe(out, 62, 4);
    PutLe(out, 40, 4);
    PutLe(out, static_cast<uint32_t>(width), 4);
    PutLe(out, static_cast<uint32_t>(height), 4);
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    PutLe(out, 0, 4);
    PutLe(out, static_cast<uint32_t>(data), 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0xFFFFFF, 4);  // colour 0: white
    PutLe(out, 0, 4);         // colour 1: black
    std::vector<uint8_t> row(stride, 0);
    for (int64_t y = height - 1; y >= 0; --y) {
        picture.Row(y, row.data());
        std::fwrite(row.data(), 1, row.size(), out);
    }
    if (std::fclose(out) != 0) Fail(std::string("cannot write ") + path);
}

void MakePng(Bilevel& picture, int64_t width, int64_t height, const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) Fail(std::string("cannot create ") + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) Fail("libpng failed");
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    std::vector<uint8_t> row(picture.RowBytes());
    for (int64_t y = 0; y < height; ++y) {
        picture.Row(y, row.data());
        for (uint8_t& byte : row) byte = static_cast<uint8_t>(~byte);  // grey: 0 is black
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0) Fail(std::string("cannot write ") + path);
}

void MakeTiff(Bilevel& picture, int64_t width, int64_t height, const char* path) {
    TIFF* tiff = TIFFOpen(path, "w8");  // BigTIFF: strip offsets of any size
    if (tiff == nullptr) Fail(std::string("cannot create ") + path);
    constexpr uint32_t kRowsPerStrip = 64;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    std::vector<uint8_t> row(picture.RowBytes());
    for (int64_t y = 0; y < height; ++y) {
        picture.Row(y, row.data());
        if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) != 1)
            Fail("libtiff failed");
    }
    TIFFClose(tiff);
}

void MakeJpeg(int64_t width, int64_t height, const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) Fail(std::string("cannot create ") + path);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(3 * static_cast<size_t>(width));
    uint64_t state = 88172645463325252u;
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const double u = double(x) / width, v = double(y) / height;
            const double shade = 0.5 + 0.35 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v);
            const double texture = 0.08 * std::sin(0.07 * x) * std::sin(0.05 * y);
            const double grain = (double(state >> 58) - 32.0) / 1024.0;
            const double r = shade + texture + grain, g = 0.9 * shade + grain,
                         b = 1.1 * shade - texture + grain;
            const auto level = [](double c) {
                return static_cast<uint8_t>(std::lround(std::fmin(1.0, std::fmax(0.0, c)) * 255));
            };
            row[3 * x] = level(r);
            row[3 * x + 1] = level(g);
            row[3 * x + 2] = level(b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (std::fclose(out) != 0) Fail(std::string("cannot write ") + path);
}

// libjpeg's default decode of every scanline, calling `row` with each.
template <typename Row>
void DecodeJpeg(const char* path, Row row) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) Fail(std::string("cannot open ") + path);
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<uint8_t> buffer(static_cast<size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {buffer.data()};
        jpeg_read_scanlines(&info, rows, 1);
        row(buffer.data(), info.output_width, info.output_height);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
}

void JpegToBilevel(const char* jpeg, int threshold, const char* path) {
    std::vector<std::vector<uint8_t>> rows;  // the bitmap is bottom-up: rows kept
    uint32_t width = 0;
    uint64_t stride = 0;
    DecodeJpeg(jpeg, [&](const uint8_t* rgb, uint32_t rowWidth, uint32_t height) {
        if (rows.empty()) {
            rows.reserve(height);
            width = rowWidth;
            stride = (uint64_t{width} + 31) / 32 * 4;
        }
        std::vector<uint8_t> bits(stride, 0);
        for (uint32_t x = 0; x < width; ++x)
            if ((rgb[3 * x] + rgb[3 * x + 1] + rgb[3 * x + 2]) / 3 <= threshold)
                bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        rows.push_back(std::move(bits));
    });
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) Fail(std::string("cannot create ") + path);
    const uint64_t data = stride * rows.size();
    std::fputs("BM", out);
    PutLe(out, static_cast<uint32_t>(62 + data), 4);
    PutLe(out, 0, 4);
    PutLe(out, 62, 4);
    PutLe(out, 40, 4);
    PutLe(out, width, 4);
    PutLe(out, static_cast<uint32_t>(rows.size()), 4);
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    PutLe(out, 0, 4);
    PutLe(out, static_cast<uint32_t>(data), 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0xFFFFFF, 4);  // colour 0: white
    PutLe(out, 0, 4);         // colour 1: black
    for (size_t i = rows.size(); i-- > 0;) std::fwrite(rows[i].data(), 1, rows[i].size(), out);
    if (std::fclose(out) != 0) Fail(std::string("cannot write ") + path);
}

bool EndsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

double Decode(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t checksum = 0;
    if (EndsWith(path, ".png")) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (in == nullptr) Fail("cannot open " + path);
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) Fail("libpng failed");
        png_init_io(png, in);
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        png_read_info(png, info);
        std::vector<uint8_t> row(png_get_rowbytes(png, info));
        const png_uint_32 height = png_get_image_height(png, info);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            checksum += row[0];
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
    } else if (EndsWith(path, ".tif") || EndsWith(path, ".tiff")) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        if (tiff == nullptr) Fail("cannot open " + path);
        uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) Fail("libtiff failed");
            checksum += row[0];
        }
        TIFFClose(tiff);
    } else if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg")) {
        DecodeJpeg(path.c_str(),
                   [&](const uint8_t* rgb, uint32_t, uint32_t) { checksum += rgb[0]; });
    } else {
        Fail("decode takes a .png, .tif or .jpg file");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (checksum == 1) std::fputs("", stderr);  // keeps the rows from being optimised away
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "bmp" || command == "png" || command == "tiff") && argc == 6) {
        const int64_t width = std::atoll(argv[3]);
        const int64_t height = std::atoll(argv[4]);
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) Fail("bad size");
        Bilevel picture(argv[2], width);
        if (command == "bmp") MakeBitmap(picture, width, height, argv[5]);
        if (command == "png") MakePng(picture, width, height, argv[5]);
        if (command == "tiff") MakeTiff(picture, width, height, argv[5]);
        return 0;
    }
    if (command == "jpeg" && argc == 5) {
        MakeJpeg(std::atoll(argv[2]), std::atoll(argv[3]), argv[4]);
        return 0;
    }
    if (command == "bilevel" && argc == 5) {
        JpegToBilevel(argv[2], std::atoi(argv[3]), argv[4]);
        return 0;
    }
    if (command == "decode" && argc == 3) {
        std::printf("%.3f\n", Decode(argv[2]));
        return 0;
    }
    std::fputs(
        "usage: picture_tool bmp|png|tiff solid|lineart|sparse|noise WIDTH HEIGHT OUT\n"
        "       picture_tool jpeg WIDTH HEIGHT OUT\n"
        "       picture_tool bilevel JPEG THRESHOLD OUT.bmp\n"
        "       picture_tool decode FILE\n",
        stderr);
    return 2;
}
