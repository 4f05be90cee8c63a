// Box-mode export of a random black-and-white raster against writing the same
// output bytes with one write call: formatting should cost little beside the
// write itself (target: at most 3 ×).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "pixoran/core/cell_rows.h"
#include "pixoran/writers/export_run.h"

namespace {

constexpr int32_t kWidth = 8000;
constexpr int32_t kHeight = 8000;  // 64 megapixels

std::string OutputPath() { return "/tmp/pixoran-box-bench.cif"; }

// Built once on the first call and shared by both benchmarks, which therefore export the same
// picture.
const pixoran::PreviewRaster& Raster() {
    static const pixoran::PreviewRaster raster = [] {
        pixoran::PreviewRaster r(kWidth, kHeight);
        std::mt19937 random(3);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = r.Row(y);
            uint32_t bits = 0;
            for (int32_t x = 0; x < kWidth; ++x) {
                // One draw of 32 bits serves 32 pixels, one bit each, so a row of 8000 takes 250
                // draws.
                if (x % 32 == 0) bits = random();
                const uint8_t v = (bits >> (x % 32)) & 1 ? 255 : 0;
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        }
        return r;
    }();
    return raster;
}

void BM_BoxExport(benchmark::State& state) {
    // Fetched before the loop, which keeps building the raster out of the time.
    const pixoran::PreviewRaster& raster = Raster();
    pixoran::ConversionSettings settings;
    settings.PixelSizeUm = 10;
    for (auto _ : state) {
        pixoran::PreviewCellRows cells(raster);
        pixoran::ExportLayout(cells, settings, pixoran::GeometryOf(settings), {}, OutputPath(),
                              nullptr);
    }
    // Opened at its end, the file gives its size as the read position.
    std::ifstream in(OutputPath(), std::ios::binary | std::ios::ate);
    state.counters["output_MB"] = static_cast<double>(in.tellg()) / 1e6;
}
BENCHMARK(BM_BoxExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// Exports once untimed and reads the result into memory, so the loop times only opening, writing
// and closing. The bytes are those BM_BoxExport produces, since raster and settings are the same.
void BM_OneWriteOfTheSameBytes(benchmark::State& state) {
    pixoran::ConversionSettings settings;
    settings.PixelSizeUm = 10;
    const pixoran::PreviewRaster& raster = Raster();
    pixoran::PreviewCellRows cells(raster);
    pixoran::ExportLayout(cells, settings, pixoran::GeometryOf(settings), {}, OutputPath(),
                          nullptr);
    std::ifstream in(OutputPath(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file of its own, so the exported one is not overwritten.
    const std::string path = OutputPath() + ".plain";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        while (done < bytes.size())
            done += static_cast<size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
        ::close(fd);
    }
    ::unlink(path.c_str());
}
// The same three iterations as the export, so both averages rest on equally many runs.
BENCHMARK(BM_OneWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
