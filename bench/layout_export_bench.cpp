// Export time of the same geometry as CIF, GDSII and OASIS (with compression),
// box mode and polygon mode, on the pictures of the layout cross-check made
// large (2000 x 2000). Target: GDSII and OASIS within 1.5 × the CIF time of the
// same picture and mode. Each run also reports the file size.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include "pixoran/core/cell_rows.h"
#include "pixoran/writers/export_run.h"

namespace {

using pixoran::LayoutFormat;
using pixoran::PreviewRaster;

constexpr int32_t kSize = 2000;
// The order is that of the cases in Black. A new picture also needs a larger array in Picture and
// a higher bound in Arguments.
const char* const kPictures[] = {"solid", "rings", "checkerboard", "text", "noise"};

// 1 = black.
bool Black(int picture, int32_t x, int32_t y, std::mt19937& random) {
    switch (picture) {
        case 0:
            return true;
        case 1: {
            const int32_t c = kSize / 2;
            // The larger of the two distances from the centre makes square rings: distances 0 to 2
            // are black, 3 to 5 white, and so on, each band 3 pixels wide.
            return std::max(std::abs(x - c), std::abs(y - c)) % 6 < 3;
        }
        case 2:
            // No two black pixels share an edge, so neighbours cannot be merged into larger boxes.
            return (x + y) % 2 != 0;
        case 3: {
            // Lines of 5 x 7 glyphs at 3 pixels a dot: strokes, counters, gaps.
            static const char* const kGlyphs[] = {"11101001100111101000100010001000",
                                                  "01101001100111111001100110010000",
                                                  "10011101110110111011100110010000"};
            // A dot is 3 x 3 pixels and a cell is 6 x 9 dots, or 18 x 27 pixels. The glyph fills 4
            // x 7 dots of it and the rest is the gap. At (40, 30), gx = 13 % 6 = 1 and gy = 10 % 9
            // = 1.
            const int32_t gx = x / 3 % 6, gy = y / 3 % 9;
            if (gx >= 4 || gy >= 7) return false;
            // The cell's column and row together choose the glyph: (40, 30) lies in cell (2, 1),
            // so 3 % 3 picks the first string, read at 1 * 4 + 1 = 5.
            const char* glyph = kGlyphs[(x / 18 + y / 27) % 3];
            return glyph[gy * 4 + gx] == '1';
        }
        default:
            // One draw per pixel, so the noise depends on the row-by-row order in which Picture
            // asks.
            return random() & 1;
    }
}

const PreviewRaster& Picture(int picture) {
    static PreviewRaster pictures[5];
    PreviewRaster& p = pictures[picture];
    // An empty raster marks a picture not made yet; later calls return the stored one.
    if (p.Empty()) {
        p = PreviewRaster(kSize, kSize);
        // Seeded anew for each picture, so the noise does not depend on which pictures were made
        // before.
        std::mt19937 random(9);
        for (int32_t y = 0; y < kSize; ++y) {
            uint8_t* row = p.Row(y);
            for (int32_t x = 0; x < kSize; ++x) {
                const uint8_t v = Black(picture, x, y, random) ? 0 : 255;
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        }
    }
    return p;
}

void BM_Export(benchmark::State& state) {
    const int picture = static_cast<int>(state.range(0));
    const bool polygons = state.range(1) != 0;
    const auto format = static_cast<LayoutFormat>(state.range(2));
    pixoran::ConversionSettings settings;
    settings.UsePolygons = polygons;
    pixoran::LayoutSettings layout;
    layout.format = format;
    layout.pixelNmX = layout.pixelNmY = 100;
    layout.timestamp = 0;
    const std::string path =
        std::string("/tmp/pixoran-layout-bench.") + (format == LayoutFormat::Cif     ? "cif"
                                                     : format == LayoutFormat::Gdsii ? "gds"
                                                                                     : "oas");
    // Made before the loop, so drawing the picture is not timed.
    const PreviewRaster& raster = Picture(picture);
    for (auto _ : state) {
        pixoran::PreviewCellRows cells(raster);
        pixoran::ExportLayout(cells, settings, pixoran::GeometryOf(settings), layout, path,
                              nullptr);
    }
    // Read after the loop, this is the size of the last export; the next picture in the same
    // format overwrites the file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    state.counters["output_kB"] = static_cast<double>(in.tellg()) / 1e3;
    state.SetLabel(std::string(kPictures[picture]) + (polygons ? " polygons " : " boxes ") +
                   pixoran::FormatName(format));
}

void Arguments(benchmark::internal::Benchmark* b) {
    // Gives 5 * 2 * 3 = 30 runs. The format changes fastest, so the three times to compare for one
    // picture and mode stand next to each other.
    for (int picture = 0; picture < 5; ++picture)
        for (int polygons = 0; polygons < 2; ++polygons)
            for (int format = 0; format < 3; ++format) b->Args({picture, polygons, format});
}
BENCHMARK(BM_Export)->Apply(Arguments)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
