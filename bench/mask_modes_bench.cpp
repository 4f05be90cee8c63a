// The mask modes on a 24-megapixel photograph stand-in (the shading, texture
// and grain of picture_tool's JPEG), in memory:
//   - the per-row kernels against the threshold, both as the streamed
//     export's cells (a row in, a row of cells out) and as the window's
//     preview (a raster in, a raster out). Targets: Bayer within 1.5 × the
//     threshold, Floyd-Steinberg within 4 ×.
//   - the export of 7 grey-level layers against one mask's export (boxes,
//     CIF): at most 7 × one mask plus one pass over the picture.
//   - polygon mode on the dithered photograph against box mode.
//   - halftone dots of the photograph, square and round.
// Run: build/bench/mask_modes_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "pixoran/core/cell_rows.h"
#include "pixoran/imaging/brightness_rows.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/threshold.h"
#include "pixoran/writers/export_run.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;  // 24 megapixels

const pixoran::PreviewRaster& Photo() {
    static const pixoran::PreviewRaster picture = [] {
        pixoran::PreviewRaster raster(kWidth, kHeight);
        uint64_t state = 88172645463325252u;
        const auto level = [](double c) {
            return static_cast<uint8_t>(std::lround(std::fmin(1.0, std::fmax(0.0, c)) * 255));
        };
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = raster.Row(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const double u = double(x) / kWidth, v = double(y) / kHeight;
                const double shade = 0.5 + 0.35 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v);
                const double texture = 0.08 * std::sin(0.07 * x) * std::sin(0.05 * y);
                const double grain = (double(state >> 58) - 32.0) / 1024.0;
                row[3 * x] = level(1.1 * shade - texture + grain);
                row[3 * x + 1] = level(0.9 * shade + grain);
                row[3 * x + 2] = level(shade + texture + grain);
            }
        }
        return raster;
    }();
    return picture;
}

pixoran::MaskMode ModeOf(int64_t kind) {
    pixoran::MaskMode mode;
    if (kind == 1) {
        mode.kind = pixoran::MaskModeKind::Bayer;
        mode.bayerSize = 8;
    } else if (kind == 2) {
        mode.kind = pixoran::MaskModeKind::FloydSteinberg;
    } else if (kind == 3) {
        mode.kind = pixoran::MaskModeKind::GreyLevels;
        mode.levels = 8;
    }
    return mode;
}

const char* NameOf(int64_t kind) {
    static const char* const kNames[] = {"threshold", "bayer8", "floyd-steinberg", "levels8"};
    return kNames[kind];
}

// Rows to cells, as the converter's streamed export takes them. The threshold
// goes through its own stage's row function.
void BM_RowsToCells(benchmark::State& state) {
    const pixoran::PreviewRaster& picture = Photo();
    std::unique_ptr<uint8_t[]> cells(new uint8_t[kWidth]);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            for (int32_t y = 0; y < kHeight; ++y)
                pixoran::ThresholdRowToCells(picture.Row(y), cells.get(), kWidth, 127, false);
        } else {
            pixoran::ModeKernel kernel(ModeOf(state.range(0)), kWidth);
            for (int32_t y = 0; y < kHeight; ++y)
                kernel.ToneRowFromBgr(picture.Row(y), cells.get());
        }
        benchmark::DoNotOptimize(cells.get());
        benchmark::ClobberMemory();
    }
    state.SetLabel(NameOf(state.range(0)));
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_RowsToCells)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The window's preview: ThresholdPass for the threshold, ModePreview else.
void BM_Preview(benchmark::State& state) {
    const pixoran::PreviewRaster& picture = Photo();
    pixoran::PreviewRaster preview(kWidth, kHeight);
    const pixoran::MaskMode mode = ModeOf(state.range(0));
    for (auto _ : state) {
        pixoran::ModePreview(picture, mode, preview);
        benchmark::DoNotOptimize(preview.Data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(NameOf(state.range(0)));
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_Preview)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

std::string OutputName() { return "/tmp/pixoran-mask-modes-bench.cif"; }

// One mask's export (the threshold's preview) against the 7 layers of 8 grey
// levels, boxes or polygons.
void BM_ExportMask(benchmark::State& state) {
    pixoran::PreviewRaster preview;
    pixoran::ThresholdPass(Photo(), preview, 127, false);
    pixoran::ConversionSettings settings;
    settings.UsePolygons = state.range(0) != 0;
    for (auto _ : state) {
        pixoran::PreviewCellRows cells(preview);
        pixoran::ExportLayout(cells, settings, pixoran::GeometryOf(settings), {}, OutputName(),
                              nullptr);
    }
    std::remove(OutputName().c_str());
    state.SetLabel(settings.UsePolygons ? "one mask, polygons" : "one mask, boxes");
}
BENCHMARK(BM_ExportMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportLevels(benchmark::State& state) {
    const pixoran::MaskMode mode = ModeOf(3);
    pixoran::ConversionSettings settings;
    settings.UsePolygons = state.range(0) != 0;
    pixoran::LayoutSettings layout;
    layout.layers = pixoran::LevelLayers(pixoran::LayoutFormat::Cif, {}, 7, false);
    for (auto _ : state) {
        pixoran::RasterToneRows tones(Photo(), mode);
        pixoran::ExportLayers(tones, pixoran::ModeLayers(mode), settings,
                              pixoran::GeometryOf(settings), layout, OutputName(), nullptr);
    }
    std::remove(OutputName().c_str());
    state.SetLabel(settings.UsePolygons ? "7 levels, polygons" : "7 levels, boxes");
}
BENCHMARK(BM_ExportLevels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// The dithered photograph, the tracer's hardest input: box mode against
// polygon mode.
void BM_ExportDithered(benchmark::State& state) {
    pixoran::PreviewRaster preview;
    pixoran::ModePreview(Photo(), ModeOf(state.range(1)), preview);
    pixoran::ConversionSettings settings;
    settings.UsePolygons = state.range(0) != 0;
    for (auto _ : state) {
        pixoran::PreviewCellRows cells(preview);
        pixoran::ExportLayout(cells, settings, pixoran::GeometryOf(settings), {}, OutputName(),
                              nullptr);
    }
    std::remove(OutputName().c_str());
    state.SetLabel(std::string(NameOf(state.range(1))) +
                   (settings.UsePolygons ? ", polygons" : ", boxes"));
}
BENCHMARK(BM_ExportDithered)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Halftone dots of the photograph, square and round, in cells of 4 and 16
// pixels (GDSII, 100 nm pixels): against the dithered photograph's boxes
// above, for a picture whose tone is carried by dots of the other kind.
void BM_ExportHalftone(benchmark::State& state) {
    pixoran::HalftoneOptions options;
    options.cellPx = static_cast<int32_t>(state.range(0));
    options.dot = state.range(1) != 0 ? pixoran::DotShape::Circle : pixoran::DotShape::Square;
    pixoran::LayoutSettings layout;
    layout.format = pixoran::LayoutFormat::Gdsii;
    layout.pixelNmX = layout.pixelNmY = 100;
    const std::string output = "/tmp/pixoran-mask-modes-bench.gds";
    for (auto _ : state) {
        pixoran::RasterBrightnessRows field(Photo(), false);
        pixoran::ExportHalftone(field, options, {}, 10, layout, output, nullptr);
    }
    std::remove(output.c_str());
    state.SetLabel(std::string("cells of ") + std::to_string(state.range(0)) +
                   (state.range(1) != 0 ? ", round dots" : ", square dots"));
}
BENCHMARK(BM_ExportHalftone)
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
