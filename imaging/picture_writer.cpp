#include "pixoran/imaging/picture_writer.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/output_file.h"
#include "pixoran/imaging/picture_loader.h"

namespace pixoran {

namespace {

void PutLe(std::vector<char>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// libpng's state for writing one PNG file. libpng reports errors by longjmp
// and the file reports them by exceptions; both end up as the exception
// stored here, rethrown once libpng has been left.
struct PngWriteContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    OutputFile* file = nullptr;
    const PreviewRaster* raster = nullptr;
    std::exception_ptr failure;  // set before every longjmp out of a callback
};

void OnPngWrite(png_structp png, png_bytep data, size_t size) {
    auto* context = static_cast<PngWriteContext*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        context->file->Write(reinterpret_cast<const char*>(data), size);
    } catch (...) {
        context->failure = std::current_exception();
        failed = true;
    }
    if (failed) png_error(png, "write failed");
}

void OnPngFlush(png_structp) {}

void OnPngError(png_structp png, png_const_charp) {
    auto* context = static_cast<PngWriteContext*>(png_get_error_ptr(png));
    if (!context->failure) context->failure = std::make_exception_ptr(EOutOfMemory());
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The rows in our blue, green, red order; libpng swaps them back to RGB.
void WritePngRows(PngWriteContext& c) {
    const PreviewRaster& raster = *c.raster;
    png_set_IHDR(c.png, c.info, static_cast<png_uint_32>(raster.Width()),
                 static_cast<png_uint_32>(raster.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(c.png, c.info);
    png_set_bgr(c.png);
    for (int32_t y = 0; y < raster.Height(); ++y)
        png_write_row(c.png, const_cast<png_bytep>(raster.Row(y)));
    png_write_end(c.png, nullptr);
}

// The one function that calls setjmp; it holds no C++ object with a
// destructor.
bool RunPngGuarded(PngWriteContext& c) {
    if (setjmp(png_jmpbuf(c.png)) != 0) return false;
    WritePngRows(c);
    return true;
}

// The size of a bitmap file's pixel rows; the file's sizes are 32-bit
// fields, so a picture whose file would pass them is refused.
uint32_t BitmapImageSize(int32_t width, int32_t height) {
    const uint64_t stride = static_cast<uint64_t>(PreviewRaster::StrideFor(width));
    const uint64_t size = stride * static_cast<uint64_t>(height);
    if (size + 54 > UINT32_MAX) throw EExportError("The preview is too large for a bitmap file");
    return static_cast<uint32_t>(size);
}

bool EndsWithPng(std::string_view path) {
    if (path.size() < 4) return false;
    std::string ending(path.substr(path.size() - 4));
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == ".png";
}

void WritePngFile(const PreviewRaster& raster, const std::string& path) {
    // A PNG holds at least one pixel; an empty preview has nothing to show.
    if (raster.Empty()) throw EExportError("An empty preview cannot be written as a PNG file");
    OutputFile file(path);
    PngWriteContext context;
    context.file = &file;
    context.raster = &raster;
    context.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
    if (context.png == nullptr) throw EOutOfMemory();
    context.info = png_create_info_struct(context.png);
    bool written = false;
    if (context.info != nullptr) {
        png_set_write_fn(context.png, &context, OnPngWrite, OnPngFlush);
        written = RunPngGuarded(context);
    }
    png_destroy_write_struct(&context.png, &context.info);
    if (!written) {
        if (context.failure) std::rethrow_exception(context.failure);
        throw EOutOfMemory();
    }
    file.Commit();
}

}  // namespace

void WriteBitmapFile(const PreviewRaster& raster, const std::string& path) {
    const uint32_t imageSize = BitmapImageSize(raster.Width(), raster.Height());
    const auto stride = static_cast<size_t>(PreviewRaster::StrideFor(raster.Width()));
    std::vector<char> header;
    header.reserve(54);
    header.push_back('B');
    header.push_back('M');
    PutLe(header, 54 + imageSize, 4);
    PutLe(header, 0, 4);
    PutLe(header, 54, 4);
    PutLe(header, 40, 4);  // BITMAPINFOHEADER
    PutLe(header, static_cast<uint32_t>(raster.Width()), 4);
    PutLe(header, static_cast<uint32_t>(raster.Height()), 4);  // positive: bottom-up rows
    PutLe(header, 1, 2);
    PutLe(header, 24, 2);
    PutLe(header, 0, 4);
    PutLe(header, imageSize, 4);
    PutLe(header, 2835, 4);  // 72 dots per inch
    PutLe(header, 2835, 4);
    PutLe(header, 0, 4);
    PutLe(header, 0, 4);

    OutputFile file(path);
    file.Write(header.data(), header.size());
    // Our rows already have the bitmap's layout and padding; only their order
    // differs. The padding bytes are zeroed so the file is reproducible.
    std::vector<char> row(stride, 0);
    for (int32_t y = raster.Height() - 1; y >= 0; --y) {
        std::memcpy(row.data(), raster.Row(y), 3 * static_cast<size_t>(raster.Width()));
        file.Write(row.data(), row.size());
    }
    file.Commit();
}

void CheckPictureFits(int32_t width, int32_t height, const std::string& path) {
    // Only the refusal matters here; the size is worked out again when the
    // file is written.
    if (!EndsWithPng(path)) static_cast<void>(BitmapImageSize(width, height));
}

void WritePicture(const PreviewRaster& raster, const std::string& path) {
    if (EndsWithPng(path))
        WritePngFile(raster, path);
    else
        WriteBitmapFile(raster, path);
}

}  // namespace pixoran
