// Picture loading against the libraries' own decode of the same 24-megapixel
// photo, one per kind. Loading is the libraries' work; the loader may cost at
// most 1.3 times the plain decode (libpng's simplified API, libjpeg to RGB,
// DGifSlurp, TIFFReadRGBAImage). The program prints the ratios at the end.
//
// The photos are made on first use in the temporary folder with ImageMagick
// (an upscaled corpus photograph with a little noise, 6000 × 4000), since 24
// MP files do not belong in the repository. The source picture is the
// repository's tests/data/jpeg/flower.jpg unless PIXORAN_BENCH_PHOTO names
// another.
#include <benchmark/benchmark.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pixoran/imaging/picture_loader.h"

namespace {

// The source lies beside this file in the repository.
const std::string kSourcePhoto =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/data/jpeg/flower.jpg")
        .string();

std::string PhotoPath(const std::string& extension) {
    return (std::filesystem::temp_directory_path() / ("pixoran-bench-24mp." + extension)).string();
}

// Makes the photo of one kind unless it is there already.
bool EnsurePhoto(const std::string& extension) {
    const std::string path = PhotoPath(extension);
    if (std::filesystem::exists(path)) return true;
    const char* source = std::getenv("PIXORAN_BENCH_PHOTO");
    std::string options;
    if (extension == "jpg") options = "-quality 90";
    if (extension == "gif") options = "+dither -colors 256";
    if (extension == "tif") options = "-compress lzw";
    const std::string command =
        std::string("convert '") + (source != nullptr ? std::string(source) : kSourcePhoto) +
        "' -resize 6000x4000! -attenuate 0.2 +noise Gaussian " + options + " '" + path + "'";
    std::fprintf(stderr, "making %s\n", path.c_str());
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path);
}

void LoadThroughLoader(benchmark::State& state, const std::string& extension) {
    if (!EnsurePhoto(extension)) {
        state.SkipWithError("cannot make the photo (is ImageMagick installed?)");
        return;
    }
    const std::string path = PhotoPath(extension);
    for (auto _ : state) {
        pixoran::PreviewRaster raster = pixoran::LoadPicture(path);
        benchmark::DoNotOptimize(raster.Data());
    }
}

void DecodePng(benchmark::State& state) {
    if (!EnsurePhoto("png")) return state.SkipWithError("no photo");
    const std::string path = PhotoPath("png");
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_file(&image, path.c_str());
        image.format = PNG_FORMAT_BGR;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[PNG_IMAGE_SIZE(image)]);
        png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void DecodeJpeg(benchmark::State& state) {
    if (!EnsurePhoto("jpg")) return state.SkipWithError("no photo");
    const std::string path = PhotoPath("jpg");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        const size_t rowBytes = size_t(info.output_width) * 3;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * info.output_height]);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.get() + rowBytes * info.output_scanline;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void DecodeGif(benchmark::State& state) {
    if (!EnsurePhoto("gif")) return state.SkipWithError("no photo");
    const std::string path = PhotoPath("gif");
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        DGifSlurp(gif);
        benchmark::DoNotOptimize(gif->SavedImages);
        DGifCloseFile(gif, &error);
    }
}

void DecodeTiff(benchmark::State& state) {
    if (!EnsurePhoto("tif")) return state.SkipWithError("no photo");
    const std::string path = PhotoPath("tif");
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::unique_ptr<uint32_t[]> pixels(new uint32_t[size_t(width) * height]);
        TIFFReadRGBAImage(tiff, width, height, pixels.get(), 0);
        TIFFClose(tiff);
        benchmark::DoNotOptimize(pixels.get());
    }
}

BENCHMARK_CAPTURE(LoadThroughLoader, png, std::string("png"))->Unit(benchmark::kMillisecond);
BENCHMARK(DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadThroughLoader, jpg, std::string("jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadThroughLoader, gif, std::string("gif"))->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeGif)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadThroughLoader, tif, std::string("tif"))->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeTiff)->Unit(benchmark::kMillisecond);

// Collects the CPU and real time of each run to print the ratios at the end.
// On a shared machine the CPU time is the steadier measure; both are shown.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, the median stands for the benchmark.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median)
                times[run.run_name.str()] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> times;  // CPU, real
};

}  // namespace

int main(int argc, char** argv) {
    // libtiff's warnings about unknown tags would clutter the table.
    TIFFSetWarningHandler(nullptr);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nloader / library decode (at most 1.30 allowed)     CPU   real\n");
    const std::pair<const char*, const char*> kPairs[] = {{"LoadThroughLoader/png", "DecodePng"},
                                                          {"LoadThroughLoader/jpg", "DecodeJpeg"},
                                                          {"LoadThroughLoader/gif", "DecodeGif"},
                                                          {"LoadThroughLoader/tif", "DecodeTiff"}};
    bool within = true;
    for (const auto& [loader, library] : kPairs) {
        const auto a = reporter.times.find(loader);
        const auto b = reporter.times.find(library);
        if (a == reporter.times.end() || b == reporter.times.end()) continue;
        const double cpu = a->second.first / b->second.first;
        const double real = a->second.second / b->second.second;
        within = within && cpu <= 1.3;
        std::printf("  %-46s %5.2f  %5.2f\n", loader, cpu, real);
    }
    benchmark::Shutdown();
    return within ? 0 : 1;
}
