// Speed of the merged geometries: the CIF export with outlines and with rectangles
// against box mode, on the same raster, to a file under /tmp.
//
//   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPIXORAN_BUILD_BENCH=ON
//   cmake --build build --target merged_geometry_bench
//   build/bench/merged_geometry_bench [--benchmark_filter=/4000/]
//   build/bench/merged_geometry_bench --write-pictures DIR   (1-bit BMP files)
//
// Pictures, square, 4000 and 10000 pixels a side: "solid" (one block),
// "lineart" (strokes 1 to 3 pixels wide, straight and round), "text" (lines of
// seven-segment glyphs, strokes 2 to 8 pixels) and "noise" (each pixel black
// at 50 %). Export/<picture><side>/<Boxes|Outlines|Rectangles> times the whole
// export of the raster (the mask's row pass included); outlines use the node
// budget 200 (the default) and 8190 (the GDSII limit); compare the rows of one
// picture. --write-pictures writes the pictures as
// 1-bit BMP files named <picture><side>.bmp for that script (KLayout and
// potrace read the same files).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pixoran/core/cell_rows.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/writers/export_run.h"

namespace pixoran {
namespace {

// Row 0 at the top, 1 = black.
struct Picture {
    int32_t side = 0;
    std::vector<uint8_t> black;
    uint8_t& At(int32_t x, int32_t y) { return black[static_cast<size_t>(y) * side + x]; }
};

void FillRect(Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, p.side); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, p.side); ++x) p.At(x, y) = 1;
}

Picture MakePicture(const std::string& kind, int32_t side) {
    Picture p;
    p.side = side;
    p.black.assign(static_cast<size_t>(side) * side, 0);
    if (kind == "solid") {
        FillRect(p, side / 10, side / 10, side - side / 10, side - side / 10);
    } else if (kind == "noise") {
        std::mt19937 random(1);
        for (uint8_t& b : p.black) b = random() & 1;
    } else if (kind == "lineart") {
        // Straight strokes and circles, 1 to 3 pixels wide, about one per
        // 40 000 pixels.
        std::mt19937 random(4);
        const int64_t strokes = int64_t{side} * side / 40000;
        for (int64_t i = 0; i < strokes; ++i) {
            const int32_t width = 1 + static_cast<int32_t>(random() % 3);
            const double x0 = random() % side, y0 = random() % side;
            if (i % 3 == 0) {
                const double r = 10 + random() % 200;
                const int32_t steps = static_cast<int32_t>(8 * r);
                for (int32_t k = 0; k < steps; ++k) {
                    const double a = 2 * M_PI * k / steps;
                    const auto x = static_cast<int32_t>(x0 + r * std::cos(a));
                    const auto y = static_cast<int32_t>(y0 + r * std::sin(a));
                    FillRect(p, x, y, x + width, y + width);
                }
            } else {
                const double x1 = random() % side, y1 = random() % side;
                const auto steps = static_cast<int32_t>(std::hypot(x1 - x0, y1 - y0)) + 1;
                for (int32_t k = 0; k <= steps; ++k) {
                    const auto x = static_cast<int32_t>(x0 + (x1 - x0) * k / steps);
                    const auto y = static_cast<int32_t>(y0 + (y1 - y0) * k / steps);
                    FillRect(p, x, y, x + width, y + width);
                }
            }
        }
    } else {
        // Lines of seven-segment glyphs, the line height cycling through
        // stroke widths of 2 to 8 pixels, with a dot after some glyphs.
        std::mt19937 random(2);
        const int32_t scales[] = {2, 3, 4, 6, 8};
        int32_t y = 0;
        for (int32_t line = 0;; ++line) {
            const int32_t s = scales[line % 5];
            if (y + 9 * s > side) break;
            for (int32_t x = 0; x + 7 * s <= side; x += 7 * s) {
                const uint32_t segments = 1 + random() % 127;
                const int32_t gx = x + s, gy = y + s;
                if (segments & 1) FillRect(p, gx, gy, gx + 4 * s, gy + s);
                if (segments & 2) FillRect(p, gx, gy + 3 * s, gx + 4 * s, gy + 4 * s);
                if (segments & 4) FillRect(p, gx, gy + 6 * s, gx + 4 * s, gy + 7 * s);
                if (segments & 8) FillRect(p, gx, gy, gx + s, gy + 4 * s);
                if (segments & 16) FillRect(p, gx + 3 * s, gy, gx + 4 * s, gy + 4 * s);
                if (segments & 32) FillRect(p, gx, gy + 3 * s, gx + s, gy + 7 * s);
                if (segments & 64) FillRect(p, gx + 3 * s, gy + 3 * s, gx + 4 * s, gy + 7 * s);
                if (random() % 6 == 0) FillRect(p, gx + 5 * s, gy, gx + 6 * s, gy + s);
            }
            y += 9 * s;
        }
    }
    return p;
}

PreviewRaster MakePreview(const Picture& p) {
    PreviewRaster preview(p.side, p.side);
    for (int32_t y = 0; y < p.side; ++y) {
        uint8_t* row = preview.Row(y);
        for (int32_t x = 0; x < p.side; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] =
                p.black[static_cast<size_t>(y) * p.side + x] ? 0 : 255;
    }
    return preview;
}

// A 1-bit BMP: palette entry 0 black, 1 white; rows bottom-up, 4-byte aligned.
void WriteBmp1(const Picture& p, const std::string& path) {
    const uint32_t stride = (static_cast<uint32_t>(p.side) + 31) / 32 * 4;
    const uint32_t dataSize = stride * static_cast<uint32_t>(p.side);
    const uint32_t offset = 14 + 40 + 8;
    std::vector<uint8_t> file(offset + dataSize, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, offset + dataSize);
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(p.side));
    put32(22, static_cast<uint32_t>(p.side));
    put16(26, 1);
    put16(28, 1);
    put32(34, dataSize);
    put32(46, 2);
    // Palette: black, then white (blue, green, red, reserved).
    file[58] = file[59] = file[60] = 255;
    for (int32_t y = 0; y < p.side; ++y) {
        uint8_t* row = &file[offset + static_cast<size_t>(p.side - 1 - y) * stride];
        for (int32_t x = 0; x < p.side; ++x)
            if (!p.black[static_cast<size_t>(y) * p.side + x]) row[x / 8] |= 0x80 >> (x % 8);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

const char* const kKinds[] = {"solid", "lineart", "text", "noise"};
const int32_t kSides[] = {4000, 10000};

const PreviewRaster& GetPreview(const std::string& kind, int32_t side) {
    // One picture at a time: a 10000-pixel raster takes 300 MB.
    static std::string key;
    static PreviewRaster preview;
    const std::string want = kind + std::to_string(side);
    if (key != want) {
        preview = PreviewRaster();
        preview = MakePreview(MakePicture(kind, side));
        key = want;
    }
    return preview;
}

void ExportBench(benchmark::State& state, std::string kind, int32_t side, ExportGeometry geometry,
                 int32_t budget) {
    const PreviewRaster& preview = GetPreview(kind, side);
    ConversionSettings settings;
    settings.MaxPolygonNodes = budget;
    const std::string path = "/tmp/pixoran_merged_geometry_bench.cif";
    for (auto _ : state) {
        PreviewCellRows cells(preview);
        ExportLayout(cells, settings, geometry, {}, path, ProgressStep());
    }
    std::remove(path.c_str());
}

void Register() {
    for (int32_t side : kSides)
        for (const char* kind : kKinds) {
            const std::string name = "Export/" + std::string(kind) + std::to_string(side) + "/";
            auto add = [&](const std::string& mode, ExportGeometry geometry, int32_t budget) {
                benchmark::RegisterBenchmark((name + mode).c_str(), ExportBench, kind, side,
                                             geometry, budget)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(side > 4000 ? 1 : 3);
            };
            add("Boxes", ExportGeometry::Boxes, 200);
            add("Outlines/200", ExportGeometry::Outlines, 200);
            add("Outlines/8190", ExportGeometry::Outlines, 8190);
            add("Rectangles", ExportGeometry::Rectangles, 200);
        }
}

}  // namespace
}  // namespace pixoran

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-pictures") == 0) {
        for (int32_t side : pixoran::kSides)
            for (const char* kind : pixoran::kKinds)
                pixoran::WriteBmp1(
                    pixoran::MakePicture(kind, side),
                    std::string(argv[2]) + "/" + kind + std::to_string(side) + ".bmp");
        return 0;
    }
    pixoran::Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
