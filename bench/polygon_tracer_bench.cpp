// Speed of the polygon tracer: the fast form against the straightforward one,
// and polygon-mode export against box-mode export of the same raster.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPIXORAN_BUILD_BENCH=ON
//   -DPIXORAN_BUILD_APP=OFF cmake --build build-bench --target polygon_tracer_bench
//   build-bench/bench/polygon_tracer_bench [--benchmark_filter=Fast/]
//
// Pictures: solid blocks (1000 and 4000 pixels a side), random pixels at 50 %,
// lines of text-like glyphs in several sizes, and random pixels at 65 %
// ("dense"), where one region spans the picture and every polygon runs into
// the budget: there each growth shifts a long tail of the list, the one cost
// per cell that still grows with the budget. Fast/<picture>/<budget> and
// Reference/<picture>/<budget> time TracePolygons and TracePolygonsReference
// over a fresh copy of the mask (the copy is not timed), with the records
// formatted into a sink that drops them; the counter ns_per_pixel is the time
// per feature pixel. The straightforward form runs only on the 1000-pixel
// pictures, where it ends in seconds. Export/<picture>/<Boxes|Polygons>
// time the CIF export of the whole raster to a file under /tmp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pixoran/core/cell_rows.h"
#include "pixoran/core/output_file.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/geometry/polygon_tracer.h"
#include "pixoran/writers/cif_format.h"
#include "pixoran/writers/export_run.h"
#include "polygon_tracer_rules.h"

namespace pixoran {
namespace {

// Counts the bytes and drops them: the records are formatted, not stored.
class NullSink final : public OutputSink {
  public:
    void Write(const char*, size_t size) override { bytes += size; }
    size_t bytes = 0;
};

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> mask;  // row 0 at the bottom, 1 = feature
    int64_t features = 0;
};

void FillRect(Picture& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        std::fill(
            picture.mask.begin() + static_cast<ptrdiff_t>(y) * picture.width + std::max(x0, 0),
            picture.mask.begin() + static_cast<ptrdiff_t>(y) * picture.width +
                std::min(x1, picture.width),
            uint8_t{1});
}

Picture MakePicture(const std::string& kind, int32_t side) {
    Picture picture;
    picture.width = picture.height = side;
    picture.mask.assign(static_cast<size_t>(side) * side, 0);
    if (kind == "solid") {
        std::fill(picture.mask.begin(), picture.mask.end(), uint8_t{1});
    } else if (kind == "random") {
        std::mt19937 random(1);
        for (uint8_t& cell : picture.mask) cell = (random() & 1) != 0;
    } else if (kind == "dense") {
        // 65 %: above the percolation threshold, so one region spans the
        // picture and polygons run into the budget.
        std::mt19937 random(3);
        for (uint8_t& cell : picture.mask) cell = random() % 100 < 65;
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
                if (segments & 1) FillRect(picture, gx, gy, gx + 4 * s, gy + s);
                if (segments & 2) FillRect(picture, gx, gy + 3 * s, gx + 4 * s, gy + 4 * s);
                if (segments & 4) FillRect(picture, gx, gy + 6 * s, gx + 4 * s, gy + 7 * s);
                if (segments & 8) FillRect(picture, gx, gy, gx + s, gy + 4 * s);
                if (segments & 16) FillRect(picture, gx + 3 * s, gy, gx + 4 * s, gy + 4 * s);
                if (segments & 32) FillRect(picture, gx, gy + 3 * s, gx + s, gy + 7 * s);
                if (segments & 64)
                    FillRect(picture, gx + 3 * s, gy + 3 * s, gx + 4 * s, gy + 7 * s);
                if (random() % 6 == 0) FillRect(picture, gx + 5 * s, gy, gx + 6 * s, gy + s);
            }
            y += 9 * s;
        }
    }
    picture.features = std::count(picture.mask.begin(), picture.mask.end(), uint8_t{1});
    return picture;
}

const Picture& GetPicture(const std::string& kind, int32_t side) {
    static std::map<std::string, Picture> pictures;
    const std::string key = kind + std::to_string(side);
    auto it = pictures.find(key);
    if (it == pictures.end()) it = pictures.emplace(key, MakePicture(kind, side)).first;
    return it->second;
}

using Tracer = void (*)(uint8_t*, int32_t, int32_t, int32_t, GeometrySink&, const RowDone&);

void TraceBench(benchmark::State& state, Tracer trace, std::string kind, int32_t side,
                int32_t budget) {
    const Picture& picture = GetPicture(kind, side);
    std::vector<uint8_t> mask;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mask = picture.mask;
        NullSink sink;
        CifWriter writer(sink);
        writer.WriteHeader(1);
        state.ResumeTiming();
        trace(mask.data(), picture.width, picture.height, budget, writer, RowDone());
        writer.WriteEnd();
        bytes = sink.bytes;
    }
    // Inverted rate of pixels per nanosecond: nanoseconds per pixel.
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(picture.features) * static_cast<double>(state.iterations()) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["features"] = static_cast<double>(picture.features);
    state.counters["cif_bytes"] = static_cast<double>(bytes);
}

PreviewRaster MakePreview(const Picture& picture) {
    PreviewRaster preview(picture.width, picture.height);
    for (int32_t r = 0; r < picture.height; ++r) {
        uint8_t* row = preview.Row(r);
        const uint8_t* cells =
            picture.mask.data() + static_cast<size_t>(picture.height - 1 - r) * picture.width;
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t value = cells[x] ? 0 : 255;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
        }
    }
    return preview;
}

void ExportBench(benchmark::State& state, std::string kind, int32_t side, bool polygons,
                 int32_t budget) {
    const PreviewRaster preview = MakePreview(GetPicture(kind, side));
    ConversionSettings settings;
    settings.UsePolygons = polygons;
    settings.MaxPolygonNodes = budget;
    const std::string path = "/tmp/pixoran_polygon_tracer_bench.cif";
    for (auto _ : state) {
        PreviewCellRows cells(preview);
        ExportLayout(cells, settings, GeometryOf(settings), {}, path, ProgressStep());
    }
    std::remove(path.c_str());
}

void Register() {
    struct Case {
        const char* kind;
        int32_t side;
        bool reference;  // the straightforward form ends in reasonable time
    };
    const Case cases[] = {{"solid", 1000, true},   {"solid", 4000, false}, {"random", 1000, true},
                          {"random", 4000, false}, {"text", 1000, true},   {"text", 4000, false},
                          {"dense", 1000, true}};
    for (const Case& c : cases)
        for (int32_t budget : {200, 30000}) {
            const std::string name =
                std::string(c.kind) + std::to_string(c.side) + "/" + std::to_string(budget);
            benchmark::RegisterBenchmark(("Fast/" + name).c_str(), TraceBench,
                                         static_cast<Tracer>(&TracePolygons), c.kind, c.side,
                                         budget)
                ->Unit(benchmark::kMillisecond);
            if (c.reference)
                benchmark::RegisterBenchmark(("Reference/" + name).c_str(), TraceBench,
                                             &TracePolygonsReference, c.kind, c.side, budget)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
        }
    for (const Case& c : cases) {
        if (c.side != 4000 && std::string(c.kind) != "solid") continue;
        const std::string name = std::string(c.kind) + std::to_string(c.side);
        benchmark::RegisterBenchmark(("Export/" + name + "/Boxes").c_str(), ExportBench, c.kind,
                                     c.side, false, 200)
            ->Unit(benchmark::kMillisecond);
        for (int32_t budget : {200, 30000})
            benchmark::RegisterBenchmark(
                ("Export/" + name + "/Polygons/" + std::to_string(budget)).c_str(), ExportBench,
                c.kind, c.side, true, budget)
                ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace pixoran

int main(int argc, char** argv) {
    pixoran::Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
