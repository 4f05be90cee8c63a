// The threshold pass against a plain copy of the same bytes: the pass should
// be limited by memory bandwidth, at most 2 × the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "pixoran/imaging/threshold.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;  // 24 megapixels

// Built on the first call and then shared, so both benchmarks read the same pixels; the fixed seed
// repeats them from run to run.
const pixoran::PreviewRaster& Picture() {
    static const pixoran::PreviewRaster picture = [] {
        pixoran::PreviewRaster raster(kWidth, kHeight);
        std::mt19937 random(1);
        uint32_t* words = reinterpret_cast<uint32_t*>(raster.Data());
        // Fills whole rows, stride included, four bytes at a time; kHeight is a multiple of 4, so
        // the division leaves no bytes over.
        for (size_t i = 0; i < raster.Stride() * kHeight / 4; ++i) words[i] = random();
        return raster;
    }();
    return picture;
}

void BM_PlainCopy(benchmark::State& state) {
    const pixoran::PreviewRaster& picture = Picture();
    pixoran::PreviewRaster copy(kWidth, kHeight);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) std::memcpy(copy.Row(y), picture.Row(y), 3 * kWidth);
        // Nothing reads the copy, so these two calls keep the compiler from dropping the stores.
        benchmark::DoNotOptimize(copy.Data());
        benchmark::ClobberMemory();
    }
    // 6000 × 4000 × 3 = 72,000,000 bytes per iteration, counted once although they are read and
    // written; BM_ThresholdPass counts alike, so the rates compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

void BM_ThresholdPass(benchmark::State& state) {
    const pixoran::PreviewRaster& picture = Picture();
    pixoran::PreviewRaster preview(kWidth, kHeight);
    for (auto _ : state) {
        pixoran::ThresholdPass(picture, preview, 127, state.range(0) != 0);
        benchmark::DoNotOptimize(preview.Data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}
// Each Arg is a separate run, reaching ThresholdPass as false for 0 and true for 1.
BENCHMARK(BM_ThresholdPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
