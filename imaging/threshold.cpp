/*
 * Turns 24-bit pixels into black and white, either as three-byte pixels of 0 or 255 or as one cell
 * of 1 or 0 a pixel. Each entry point makes a Rule from the threshold and the invert flag, then
 * hands rows to a kernel. The ordinary entry points go through function pointers set at static
 * initialisation from what the processor supports; the EveryPath functions let the caller name the
 * path. The vector kernels take 16 or 32 pixels a step and leave the rest of the row to the plain
 * loops, so both must give the same bytes.
 */
#include "pixoran/imaging/threshold.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pixel_shuffles.h"
#include "threshold_paths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The vector paths are compiled for these processors only; elsewhere the plain loops do all the
// work, whichever path is asked for.
#define PIXORAN_X86 1
#endif

namespace pixoran {

namespace {

// brightness > t  <=>  floor(sum / 3) > t  <=>  sum >= 3 (t + 1), so the pass
// compares channel sums with one limit and needs no division.
struct Rule {
    int32_t whiteFrom;  // sums at or above this are white (before inverting)
    uint8_t flip;       // 0, or 255 to invert
};

// The range 0..766 lets the vector paths hold whiteFrom - 1 in a signed 16-bit number. Threshold
// 127 gives 384: a sum of 383 has brightness 127 and stays black, 384 has 128 and turns white. A
// threshold of -1 or less gives 0, so all is white before inverting. The product is taken in 64
// bits because a large threshold would overflow 32.
Rule MakeRule(int32_t threshold, bool invert) {
    int64_t limit = 3 * (static_cast<int64_t>(threshold) + 1);
    if (limit < 0) limit = 0;
    if (limit > 766) limit = 766;  // above the largest sum, 765: nothing is white
    return Rule{static_cast<int32_t>(limit), static_cast<uint8_t>(invert ? 255 : 0)};
}

// One row piece, pixel by pixel. `in` and `out` may be the same bytes.
void ThresholdPixels(const uint8_t* in, uint8_t* out, int32_t width, Rule rule) {
    for (int32_t x = 0; x < width; ++x) {
        const int32_t sum = in[3 * x] + in[3 * x + 1] + in[3 * x + 2];
        // XOR with 255 swaps 0 and 255, and with 0 changes nothing. The sum is complete before the
        // first of the three writes, which is what lets `in` and `out` be the same row.
        const uint8_t value = static_cast<uint8_t>((sum >= rule.whiteFrom ? 255 : 0) ^ rule.flip);
        out[3 * x] = value;
        out[3 * x + 1] = value;
        out[3 * x + 2] = value;
    }
}

// One row piece to cells: 1 where the pixel would be black.
void CellsOfPixels(const uint8_t* in, uint8_t* cells, int32_t width, Rule rule) {
    // The cell for a sum below the limit: 1 normally, 0 when inverted. Sums at or above the limit
    // get the opposite through ^ 1.
    const uint8_t featureWhenDark = rule.flip == 0 ? 1 : 0;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t sum = in[3 * x] + in[3 * x + 1] + in[3 * x + 2];
        cells[x] =
            static_cast<uint8_t>(sum >= rule.whiteFrom ? featureWhenDark ^ 1 : featureWhenDark);
    }
}

#ifdef PIXORAN_X86
// The vector paths take 16 pixels (48 bytes, three 16-byte blocks) at a time:
// byte shuffles gather each channel of the 16 pixels into one register, the
// channels are summed in 16 bits and compared, and three more shuffles spread
// each pixel's result back over its three bytes. `in` and `out` may be equal:
// every block is read before it is written.

__attribute__((target("ssse3"))) void ThresholdRowSsse3(const uint8_t* in, uint8_t* out,
                                                        int32_t width, Rule rule) {
    const __m128i zero = _mm_setzero_si128();
    // The vector compare is a signed, strict greater-than, so sum >= whiteFrom is asked as sum >
    // whiteFrom - 1. With whiteFrom 0 the limit is -1 and even a sum of 0 passes.
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(rule.whiteFrom - 1));
    const __m128i flip = _mm_set1_epi8(static_cast<char>(rule.flip));
    __m128i gather[3][3], spread[3];
    // gather[k][b] picks the bytes of channel k out of block b. These aligned loads need each mask
    // to start on a 16-byte boundary; the pixel rows need no alignment.
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 3; ++b)
            gather[k][b] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffleMasks.gather[k][b]));
    for (int b = 0; b < 3; ++b)
        spread[b] = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffleMasks.spread[b]));

    int32_t x = 0;
    // Only whole groups of 16 are taken, so nothing past the row is read or written. Width 40 runs
    // for x = 0 and 16 and leaves 8 pixels to the plain loop.
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = in + 3 * static_cast<size_t>(x);
        const __m128i block[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
        __m128i sumLo = zero, sumHi = zero;
        for (int k = 0; k < 3; ++k) {
            // Each pixel's channel byte lies in just one of the three blocks. The shuffles leave
            // zero in the places the other blocks fill, so OR joins the parts.
            const __m128i channel =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(block[0], gather[k][0]),
                                          _mm_shuffle_epi8(block[1], gather[k][1])),
                             _mm_shuffle_epi8(block[2], gather[k][2]));
            // Interleaving with zero widens the bytes to 16 bits, pixels 0..7 into sumLo and 8..15
            // into sumHi. Three channels add up to at most 765, so the signed compare is exact.
            sumLo = _mm_add_epi16(sumLo, _mm_unpacklo_epi8(channel, zero));
            sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(channel, zero));
        }
        // The compares leave 0 or -1 in 16 bits. Packing with signed saturation turns these into
        // bytes 0 and 255 and brings the 16 pixels back into order.
        const __m128i white = _mm_xor_si128(
            _mm_packs_epi16(_mm_cmpgt_epi16(sumLo, limit), _mm_cmpgt_epi16(sumHi, limit)), flip);
        uint8_t* q = out + 3 * static_cast<size_t>(x);
        // A pixel can straddle two stores: pixel 5 covers bytes 15 to 17, so its result is needed
        // in both the first and the second.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_shuffle_epi8(white, spread[0]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_shuffle_epi8(white, spread[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), _mm_shuffle_epi8(white, spread[2]));
    }
    ThresholdPixels(in + 3 * static_cast<size_t>(x), out + 3 * static_cast<size_t>(x), width - x,
                    rule);
}

// The same gathering and comparing, each pixel's result stored as one cell.
__attribute__((target("ssse3"))) void CellsRowSsse3(const uint8_t* in, uint8_t* cells,
                                                    int32_t width, Rule rule) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(rule.whiteFrom - 1));
    const __m128i flip = _mm_set1_epi8(static_cast<char>(rule.flip));
    const __m128i one = _mm_set1_epi8(1);
    __m128i gather[3][3];
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 3; ++b)
            gather[k][b] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffleMasks.gather[k][b]));

    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8_t* p = in + 3 * static_cast<size_t>(x);
        const __m128i block[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
        __m128i sumLo = zero, sumHi = zero;
        for (int k = 0; k < 3; ++k) {
            const __m128i channel =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(block[0], gather[k][0]),
                                          _mm_shuffle_epi8(block[1], gather[k][1])),
                             _mm_shuffle_epi8(block[2], gather[k][2]));
            sumLo = _mm_add_epi16(sumLo, _mm_unpacklo_epi8(channel, zero));
            sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(channel, zero));
        }
        const __m128i white = _mm_xor_si128(
            _mm_packs_epi16(_mm_cmpgt_epi16(sumLo, limit), _mm_cmpgt_epi16(sumHi, limit)), flip);
        // This is ~white & 1, so 255 becomes 0 and 0 becomes 1. The flip is already in `white`, so
        // cells follow an inverted picture too.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + x), _mm_andnot_si128(white, one));
    }
    CellsOfPixels(in + 3 * static_cast<size_t>(x), cells + x, width - x, rule);
}

// AVX2 byte shuffles do not cross lanes, so each lane must receive a block from the same place in
// its own group of 16 pixels. Taking two addresses makes that possible.
__attribute__((target("avx2"))) inline __m256i LoadLanes(const uint8_t* lower,
                                                         const uint8_t* upper) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper)), 1);
}

// The reverse of LoadLanes: each lane goes to its own address, with no alignment needed.
__attribute__((target("avx2"))) inline void StoreLanes(uint8_t* lower, uint8_t* upper,
                                                       __m256i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lower), _mm256_castsi256_si128(value));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(upper), _mm256_extracti128_si256(value, 1));
}

// The same in both 128-bit lanes of AVX2 registers: 32 pixels a step, the
// lower lane taking pixels 0..15 and the upper lane 16..31.
__attribute__((target("avx2"))) void ThresholdRowAvx2(const uint8_t* in, uint8_t* out,
                                                      int32_t width, Rule rule) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(rule.whiteFrom - 1));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(rule.flip));
    __m256i gather[3][3], spread[3];
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 3; ++b)
            gather[k][b] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffleMasks.gather[k][b])));
    for (int b = 0; b < 3; ++b)
        spread[b] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffleMasks.spread[b])));

    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* p = in + 3 * static_cast<size_t>(x);
        // The second group of 16 pixels starts at byte 48, so each register pairs blocks 48 bytes
        // apart: 0 and 48, 16 and 64, 32 and 80. All six are loaded before the first store, as
        // working in place requires.
        const __m256i block[3] = {LoadLanes(p, p + 48), LoadLanes(p + 16, p + 64),
                                  LoadLanes(p + 32, p + 80)};
        __m256i sumLo = zero, sumHi = zero;
        for (int k = 0; k < 3; ++k) {
            const __m256i channel =
                _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(block[0], gather[k][0]),
                                                _mm256_shuffle_epi8(block[1], gather[k][1])),
                                _mm256_shuffle_epi8(block[2], gather[k][2]));
            sumLo = _mm256_add_epi16(sumLo, _mm256_unpacklo_epi8(channel, zero));
            sumHi = _mm256_add_epi16(sumHi, _mm256_unpackhi_epi8(channel, zero));
        }
        // Unpacking and packing both stay within a lane, so the pack undoes the split and no
        // permute across lanes is needed.
        const __m256i white = _mm256_xor_si256(
            _mm256_packs_epi16(_mm256_cmpgt_epi16(sumLo, limit), _mm256_cmpgt_epi16(sumHi, limit)),
            flip);
        uint8_t* q = out + 3 * static_cast<size_t>(x);
        StoreLanes(q, q + 48, _mm256_shuffle_epi8(white, spread[0]));
        StoreLanes(q + 16, q + 64, _mm256_shuffle_epi8(white, spread[1]));
        StoreLanes(q + 32, q + 80, _mm256_shuffle_epi8(white, spread[2]));
    }
    ThresholdPixels(in + 3 * static_cast<size_t>(x), out + 3 * static_cast<size_t>(x), width - x,
                    rule);
}

// CellsRowSsse3 in two lanes. A pixel gives one byte here, so the two lanes are stored 16 bytes
// apart, not 48 as in ThresholdRowAvx2.
__attribute__((target("avx2"))) void CellsRowAvx2(const uint8_t* in, uint8_t* cells, int32_t width,
                                                  Rule rule) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(rule.whiteFrom - 1));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(rule.flip));
    const __m256i one = _mm256_set1_epi8(1);
    __m256i gather[3][3];
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 3; ++b)
            gather[k][b] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffleMasks.gather[k][b])));

    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* p = in + 3 * static_cast<size_t>(x);
        const __m256i block[3] = {LoadLanes(p, p + 48), LoadLanes(p + 16, p + 64),
                                  LoadLanes(p + 32, p + 80)};
        __m256i sumLo = zero, sumHi = zero;
        for (int k = 0; k < 3; ++k) {
            const __m256i channel =
                _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(block[0], gather[k][0]),
                                                _mm256_shuffle_epi8(block[1], gather[k][1])),
                                _mm256_shuffle_epi8(block[2], gather[k][2]));
            sumLo = _mm256_add_epi16(sumLo, _mm256_unpacklo_epi8(channel, zero));
            sumHi = _mm256_add_epi16(sumHi, _mm256_unpackhi_epi8(channel, zero));
        }
        const __m256i white = _mm256_xor_si256(
            _mm256_packs_epi16(_mm256_cmpgt_epi16(sumLo, limit), _mm256_cmpgt_epi16(sumHi, limit)),
            flip);
        // The lower lane holds pixels 0..15, the upper 16..31.
        StoreLanes(cells + x, cells + x + 16, _mm256_andnot_si256(white, one));
    }
    CellsOfPixels(in + 3 * static_cast<size_t>(x), cells + x, width - x, rule);
}
#endif

using RowFunction = void (*)(const uint8_t*, uint8_t*, int32_t, Rule);

// Chosen once for the process, never per pixel or per row.
RowFunction ChooseRowFunction() {
#ifdef PIXORAN_X86
    // This runs during static initialisation, perhaps before the runtime has gathered its
    // processor data, so that is asked for first.
    __builtin_cpu_init();
    // AVX2 is tried first: processors that have it also have SSSE3, so in the other order the
    // wider path would never be chosen.
    if (__builtin_cpu_supports("avx2")) return ThresholdRowAvx2;
    if (__builtin_cpu_supports("ssse3")) return ThresholdRowSsse3;
#endif
    return ThresholdPixels;
}

// ThresholdPass and ThresholdInPlace call through this pointer, so they can be used only once
// static initialisation has set it.
const RowFunction kThresholdRow = ChooseRowFunction();

// Keeps the order of ChooseRowFunction, so pixels and cells come from the same kind of kernel.
RowFunction ChooseCellsFunction() {
#ifdef PIXORAN_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return CellsRowAvx2;
    if (__builtin_cpu_supports("ssse3")) return CellsRowSsse3;
#endif
    return CellsOfPixels;
}

const RowFunction kCellsRow = ChooseCellsFunction();

}  // namespace

void ThresholdPass(const PreviewRaster& picture, PreviewRaster& preview, int32_t threshold,
                   bool invert) {
    try {
        preview.Resize(picture.Width(), picture.Height());
    } catch (...) {
        // After a failed resize the caller is left with a default-made raster, not a half-changed
        // one, and still gets the exception.
        preview = PreviewRaster();
        throw;
    }
    const Rule rule = MakeRule(threshold, invert);
    for (int32_t y = 0; y < picture.Height(); ++y)
        kThresholdRow(picture.Row(y), preview.Row(y), picture.Width(), rule);
}

// Each row is both source and target, which the kernels behind kThresholdRow allow; a new kernel
// must keep to that.
void ThresholdInPlace(PreviewRaster& raster, int32_t threshold, bool invert) {
    const Rule rule = MakeRule(threshold, invert);
    for (int32_t y = 0; y < raster.Height(); ++y)
        kThresholdRow(raster.Row(y), raster.Row(y), raster.Width(), rule);
}

// The rule is made on each call, so the threshold may differ from row to row.
void ThresholdRowToCells(const uint8_t* bgr, uint8_t* cells, int32_t width, int32_t threshold,
                         bool invert) {
    kCellsRow(bgr, cells, width, MakeRule(threshold, invert));
}

// Bypasses kCellsRow so that one machine can run several paths. Path 0, an unknown number or a
// path the processor lacks falls through to the plain loop.
void ThresholdRowToCellsEveryPath(const uint8_t* bgr, uint8_t* cells, int32_t width,
                                  int32_t threshold, bool invert, int path) {
    const Rule rule = MakeRule(threshold, invert);
#ifdef PIXORAN_X86
    if (path == 1 && __builtin_cpu_supports("ssse3")) return CellsRowSsse3(bgr, cells, width, rule);
    if (path == 2 && __builtin_cpu_supports("avx2")) return CellsRowAvx2(bgr, cells, width, rule);
#endif
    CellsOfPixels(bgr, cells, width, rule);
}

// For the tests: every path over the same row.
void ThresholdRowEveryPath(const uint8_t* in, uint8_t* out, int32_t width, int32_t threshold,
                           bool invert, int path) {
    const Rule rule = MakeRule(threshold, invert);
#ifdef PIXORAN_X86
    // The check has to come before the call, since an instruction the processor lacks would end
    // the process.
    if (path == 1 && __builtin_cpu_supports("ssse3"))
        return ThresholdRowSsse3(in, out, width, rule);
    if (path == 2 && __builtin_cpu_supports("avx2")) return ThresholdRowAvx2(in, out, width, rule);
#endif
    ThresholdPixels(in, out, width, rule);
}

}  // namespace pixoran
