// Bitmap decoding speed per stored format, against the floor of reading the
// same file's bytes into a buffer of the picture's size. Pictures are 4000 ×
// 3000, made here with varied pixel bytes and written to a temporary file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pixoran/imaging/input_file.h"
#include "readers.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// Low byte first, as the bitmap format stores its numbers; the casts drop the higher bits.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // PutU16 writes only the low 16 bits, so v needs no mask.
    PutU16(out, v);
    PutU16(out, v >> 16);
}

// A bitmap of `bitCount` bits (compression 1 = RLE8 with runs of 1 to 16).
std::string MakeBitmap(uint16_t bitCount, uint32_t compression) {
    // Both parameters are in the name, so the formats do not overwrite one another's files.
    const std::string path = "/tmp/pixoran_bmp_bench_" + std::to_string(bitCount) + "_" +
                             std::to_string(compression) + ".bmp";
    // The fixed seed gives the same bytes in every run, which keeps timings comparable.
    std::mt19937 random(7);
    std::vector<uint8_t> pixels;
    if (compression == 1) {
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth;) {
                // A run is at least 1, so the loop ends, and is cut at the row's end: at x = 3995
                // a draw of 16 becomes 5.
                const int32_t run =
                    std::min<int32_t>(1 + static_cast<int32_t>(random() % 16), kWidth - x);
                pixels.push_back(static_cast<uint8_t>(run));
                pixels.push_back(static_cast<uint8_t>(random()));
                x += run;
            }
            // The pair 0, 0 marks the end of a row in RLE8.
            pixels.push_back(0);
            pixels.push_back(0);
        }
    } else {
        // Rows are padded to a multiple of 4 bytes. At 1 bit, (4000 + 31) / 32 * 4 gives 500
        // bytes; at 24 bits it gives 12000.
        const size_t rowBytes = (static_cast<size_t>(kWidth) * bitCount + 31) / 32 * 4;
        pixels.resize(rowBytes * kHeight);
        for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
    }
    const uint32_t paletteEntries = bitCount <= 8 ? 1u << bitCount : 0;
    std::vector<uint8_t> out = {'B', 'M'};
    // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // entry: 54 at 24 bits, 54 + 1024 = 1078 at 8 bits.
    const uint32_t offset = 14 + 40 + 4 * paletteEntries;
    PutU32(out, static_cast<uint32_t>(offset + pixels.size()));
    PutU32(out, 0);
    PutU32(out, offset);
    PutU32(out, 40);
    PutU32(out, kWidth);
    // A positive height means that the rows are stored from the bottom up.
    PutU32(out, kHeight);
    PutU16(out, 1);
    PutU16(out, bitCount);
    PutU32(out, compression);
    PutU32(out, static_cast<uint32_t>(pixels.size()));
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);
    // Entry i is the grey with i in all three channels, and the fourth byte stays 0.
    for (uint32_t i = 0; i < paletteEntries; ++i) PutU32(out, i * 0x010101u);
    out.insert(out.end(), pixels.begin(), pixels.end());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return path;
}

// Writes each format's file once per process, however often the library calls the benchmark. Map
// entries do not move, so the returned reference stays valid.
const std::string& BitmapFile(uint16_t bitCount, uint32_t compression) {
    static std::map<std::pair<uint16_t, uint32_t>, std::string> files;
    auto [it, added] = files.try_emplace({bitCount, compression});
    if (added) it->second = MakeBitmap(bitCount, compression);
    return it->second;
}

void BM_ReadBitmap(benchmark::State& state) {
    const auto bitCount = static_cast<uint16_t>(state.range(0));
    const auto compression = static_cast<uint32_t>(state.range(1));
    // Fetched before the loop, so making the file is not timed.
    const std::string& path = BitmapFile(bitCount, compression);
    for (auto _ : state) {
        // Opened inside the loop: the time covers opening as well as decoding.
        pixoran::InputFile file(path);
        pixoran::PreviewRaster picture = pixoran::ReadBitmap(file);
        benchmark::DoNotOptimize(picture.Data());
    }
    // Counts pixels, not bytes, so rates compare across formats; int64_t comes first so that the
    // product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_ReadBitmap)
    ->ArgNames({"bits", "rle"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({16, 0})
    ->Args({24, 0})
    ->Args({32, 0})
    ->Unit(benchmark::kMillisecond);

// The floor: the 24-bit file's bytes read into a fresh buffer of the
// picture's size, as the 24-bit path does without any conversion.
void BM_ReadFileBytesOnly(benchmark::State& state) {
    const std::string& path = BitmapFile(24, 0);
    for (auto _ : state) {
        pixoran::InputFile file(path);
        // Plain new leaves the bytes uninitialised; make_unique would clear them and add that time
        // to the floor.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[file.Size()]);
        file.Read(bytes.get(), file.Size());
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_ReadFileBytesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
