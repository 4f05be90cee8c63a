/*
 * Turns rows of 24-bit pixels into one brightness byte per pixel, thresholds them against a
 * 32-column dither pattern, and spreads one-byte cells back into black and white 24-bit pixels.
 * Each job has a plain loop and, on x86, SSSE3 and AVX2 versions that handle 16 or 32 pixels a
 * step and leave the rest of the row to the plain loop. Static initialization picks one path for
 * the processor and stores it in function pointers, through which the ordinary entry points call.
 * The EveryPath entry points take a path number instead, so that the versions can be run side by
 * side; the paths must therefore agree byte for byte.
 */
#include "row_kernels.h"

#include <algorithm>

#include "pixel_shuffles.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Guards the vector code and the choice of path alike: without it BestPath and Usable can only
// give 0, and the plain functions are the only ones built.
#define PIXORAN_X86 1
#endif

namespace pixoran {

namespace {

// The plain paths, pixel by pixel; `x0` is the first pixel's column, for the
// dither's pattern.
void BrightnessPixels(const uint8_t* in, uint8_t* brightness, int32_t width) {
    // The integer division drops the remainder: 10 + 20 + 31 = 61 gives 20. The vector paths
    // reproduce this truncation, so rounding here would make the last pixels of a row differ from
    // the others.
    for (int32_t x = 0; x < width; ++x)
        brightness[x] = static_cast<uint8_t>((in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) / 3);
}

// Shifts the pixel's brightness by the rule, clamps it to a byte and compares it with the limit
// for its column; the pattern repeats every 32 columns. Equality counts as black: brightness 100
// with down 20 becomes 80 and is black at a limit of 80, but not at 79. With invert set the two
// answers swap.
bool DitherBlack(const uint8_t* pixel, int32_t column, const OrderedDitherRow& rule) {
    const int32_t v = (pixel[0] + pixel[1] + pixel[2]) / 3;
    const int32_t shifted = std::clamp(v + rule.up - rule.down, 0, 255);
    return (shifted <= rule.limits[column & 31]) != rule.invert;
}

// Handles columns x0 up to width. The pointers are those of the whole row, not of column x0,
// because the column also selects the limit. Either cells or out may be null, and that result is
// then skipped.
void DitherPixels(const uint8_t* in, uint8_t* cells, uint8_t* out, int32_t x0, int32_t width,
                  const OrderedDitherRow& rule) {
    for (int32_t x = x0; x < width; ++x) {
        const bool black = DitherBlack(in + 3 * static_cast<size_t>(x), x, rule);
        if (cells) cells[x] = black ? 1 : 0;
        if (out) {
            const uint8_t value = black ? 0 : 255;
            out[3 * static_cast<size_t>(x)] = value;
            out[3 * static_cast<size_t>(x) + 1] = value;
            out[3 * static_cast<size_t>(x) + 2] = value;
        }
    }
}

// Zero cells become white and any other value black, not just 1. Like DitherPixels it takes
// whole-row pointers and starts at x0.
void SpreadPixels(const uint8_t* cells, uint8_t* bgr, int32_t x0, int32_t width) {
    for (int32_t x = x0; x < width; ++x) {
        const uint8_t value = cells[x] != 0 ? 0 : 255;
        bgr[3 * static_cast<size_t>(x)] = value;
        bgr[3 * static_cast<size_t>(x) + 1] = value;
        bgr[3 * static_cast<size_t>(x) + 2] = value;
    }
}

#ifdef PIXORAN_X86
// The threshold pass's way through 24-bit pixels (threshold.cpp): 16 pixels
// (three 16-byte blocks) a step, byte shuffles gather each channel into one
// register, and three more spread one byte per pixel back over its three.

// The brightness of 16 pixels: channel sums in 16 bits, divided by 3 as
// (sum × 43691) >> 17, exact for every sum up to 765.
__attribute__((target("ssse3"))) inline __m128i Brightness16(const uint8_t* p) {
    // Reads exactly 48 bytes, the 16 pixels and nothing beyond them.
    const __m128i zero = _mm_setzero_si128();
    const __m128i block[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
    __m128i sumLo = zero, sumHi = zero;
    for (int k = 0; k < 3; ++k) {
        // A shuffle index of 0x80 yields a zero byte, so the three partial results can be joined
        // with OR. Channel 0 of pixel 6, for instance, is byte 18: block 1 supplies it from offset
        // 2, and the other two blocks give zero there. The aligned loads rely on the alignas(16)
        // of the tables.
        const __m128i channel = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(block[0], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                        kShuffleMasks.gather[k][0]))),
                         _mm_shuffle_epi8(block[1], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                        kShuffleMasks.gather[k][1])))),
            _mm_shuffle_epi8(block[2], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                           kShuffleMasks.gather[k][2]))));
        // Widening to 16 bits is needed because a sum can reach 765; the low half holds pixels 0
        // to 7, the high half 8 to 15.
        sumLo = _mm_add_epi16(sumLo, _mm_unpacklo_epi8(channel, zero));
        sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(channel, zero));
    }
    const __m128i third = _mm_set1_epi16(static_cast<int16_t>(0xAAAB));
    // The high half of the product is already a shift by 16, and one more bit makes 17. A sum of
    // 61 gives 2665151 >> 17 = 20, and 765 gives 255, so packing never has to saturate. It also
    // puts the two halves back in pixel order.
    return _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(sumLo, third), 1),
                            _mm_srli_epi16(_mm_mulhi_epu16(sumHi, third), 1));
}

// Writes 48 bytes at q. Pixels straddle the blocks: byte 16 of the output is the second byte of
// pixel 5, so block 1 starts with index (16 + 0) / 3 = 5.
__attribute__((target("ssse3"))) inline void Spread16(__m128i bytes, uint8_t* q) {
    for (int b = 0; b < 3; ++b)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(q + 16 * b),
            _mm_shuffle_epi8(
                bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffleMasks.spread[b]))));
}

// 0xFF for the black pixels of 16 whose brightness is `v`, the row's limits
// for them `limits`.
__attribute__((target("ssse3"))) inline __m128i DitherBlack16(__m128i v, __m128i up, __m128i down,
                                                              __m128i limits, __m128i flip) {
    // Two saturating steps stand in for the plain path's clamp of v + up - down. They agree with
    // it when up or down is zero; with both set, v 250, up 10 and down 10 would give 245 here but
    // 250 there.
    const __m128i shifted = _mm_subs_epu8(_mm_adds_epu8(v, up), down);
    // SSE has no unsigned byte comparison, so shifted <= limit is tested as min(shifted, limit) ==
    // shifted. Flip is all ones or all zeros and inverts the whole answer or leaves it.
    return _mm_xor_si128(_mm_cmpeq_epi8(_mm_min_epu8(shifted, limits), shifted), flip);
}

__attribute__((target("ssse3"))) void BrightnessSsse3(const uint8_t* in, uint8_t* brightness,
                                                      int32_t width) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(brightness + x),
                         Brightness16(in + 3 * static_cast<size_t>(x)));
    // Brightness does not depend on the column, so the tail can be passed as a short row of its
    // own.
    BrightnessPixels(in + 3 * static_cast<size_t>(x), brightness + x, width - x);
}

__attribute__((target("ssse3"))) void DitherSsse3(const uint8_t* in, uint8_t* cells, uint8_t* out,
                                                  int32_t width, const OrderedDitherRow& rule) {
    const __m128i up = _mm_set1_epi8(static_cast<char>(rule.up));
    const __m128i down = _mm_set1_epi8(static_cast<char>(rule.down));
    const __m128i flip = _mm_set1_epi8(static_cast<char>(rule.invert ? 0xFF : 0));
    const __m128i one = _mm_set1_epi8(1);
    // Steps start at multiples of 16, so the limits alternate between the
    // pattern's two halves.
    const __m128i limits[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(rule.limits)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(rule.limits + 16))};
    int32_t x = 0;
    // The step at x = 16 takes limits[1], the one at x = 32 limits[0] again, matching column & 31
    // in the plain path.
    for (; x + 16 <= width; x += 16) {
        const __m128i black = DitherBlack16(Brightness16(in + 3 * static_cast<size_t>(x)), up, down,
                                            limits[(x >> 4) & 1], flip);
        if (cells)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + x), _mm_and_si128(black, one));
        // The mask is 0xFF for black, while the preview needs 0 for black, hence the inversion
        // before spreading.
        if (out)
            Spread16(_mm_xor_si128(black, _mm_set1_epi8(-1)), out + 3 * static_cast<size_t>(x));
    }
    // Passes the row's start together with x, so that the tail keeps its true columns: at width 37
    // it covers 32 to 36 and uses limits 0 to 4.
    DitherPixels(in, cells, out, x, width, rule);
}

__attribute__((target("ssse3"))) void SpreadSsse3(const uint8_t* cells, uint8_t* bgr,
                                                  int32_t width) {
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    // Comparing with zero gives 0xFF exactly for the empty cells, which is already the white byte
    // to spread.
    for (; x + 16 <= width; x += 16)
        Spread16(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + x)), zero),
                 bgr + 3 * static_cast<size_t>(x));
    SpreadPixels(cells, bgr, x, width);
}

// The same in both 128-bit lanes of AVX2 registers: 32 pixels a step, the
// lower lane taking pixels 0..15 and the upper 16..31.
__attribute__((target("avx2"))) inline __m256i LoadLanes(const uint8_t* lower,
                                                         const uint8_t* upper) {
    // The cast leaves the upper lane undefined; the insert then fills it.
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper)), 1);
}

__attribute__((target("avx2"))) inline void StoreLanes(uint8_t* lower, uint8_t* upper,
                                                       __m256i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lower), _mm256_castsi256_si128(value));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(upper), _mm256_extracti128_si256(value, 1));
}

// Copies one 16-byte table into both lanes, since the AVX2 byte shuffle cannot reach across lanes
// and each lane needs the same indices.
__attribute__((target("avx2"))) inline __m256i Mask256(const uint8_t* mask) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

__attribute__((target("avx2"))) inline __m256i Brightness32(const uint8_t* p) {
    const __m256i zero = _mm256_setzero_si256();
    // Each lane must hold the same block of its own group of 16 pixels. The second group starts 48
    // bytes in, so block 0 pairs p with p + 48.
    const __m256i block[3] = {LoadLanes(p, p + 48), LoadLanes(p + 16, p + 64),
                              LoadLanes(p + 32, p + 80)};
    __m256i sumLo = zero, sumHi = zero;
    for (int k = 0; k < 3; ++k) {
        const __m256i channel = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(block[0], Mask256(kShuffleMasks.gather[k][0])),
                            _mm256_shuffle_epi8(block[1], Mask256(kShuffleMasks.gather[k][1]))),
            _mm256_shuffle_epi8(block[2], Mask256(kShuffleMasks.gather[k][2])));
        sumLo = _mm256_add_epi16(sumLo, _mm256_unpacklo_epi8(channel, zero));
        sumHi = _mm256_add_epi16(sumHi, _mm256_unpackhi_epi8(channel, zero));
    }
    const __m256i third = _mm256_set1_epi16(static_cast<int16_t>(0xAAAB));
    // Packing works within lanes: the lower lane holds pixels 0..15 in order,
    // the upper 16..31.
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(sumLo, third), 1),
                               _mm256_srli_epi16(_mm256_mulhi_epu16(sumHi, third), 1));
}

__attribute__((target("avx2"))) inline void Spread32(__m256i bytes, uint8_t* q) {
    // The stores mirror the loads of Brightness32: the lower lane writes into the first 48 bytes,
    // the upper into the next 48.
    StoreLanes(q, q + 48, _mm256_shuffle_epi8(bytes, Mask256(kShuffleMasks.spread[0])));
    StoreLanes(q + 16, q + 64, _mm256_shuffle_epi8(bytes, Mask256(kShuffleMasks.spread[1])));
    StoreLanes(q + 32, q + 80, _mm256_shuffle_epi8(bytes, Mask256(kShuffleMasks.spread[2])));
}

__attribute__((target("avx2"))) void BrightnessAvx2(const uint8_t* in, uint8_t* brightness,
                                                    int32_t width) {
    int32_t x = 0;
    for (; x + 32 <= width; x += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(brightness + x),
                            Brightness32(in + 3 * static_cast<size_t>(x)));
    BrightnessPixels(in + 3 * static_cast<size_t>(x), brightness + x, width - x);
}

__attribute__((target("avx2"))) void DitherAvx2(const uint8_t* in, uint8_t* cells, uint8_t* out,
                                                int32_t width, const OrderedDitherRow& rule) {
    const __m256i up = _mm256_set1_epi8(static_cast<char>(rule.up));
    const __m256i down = _mm256_set1_epi8(static_cast<char>(rule.down));
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(rule.invert ? 0xFF : 0));
    const __m256i one = _mm256_set1_epi8(1);
    // Steps start at multiples of 32: the lanes take the pattern's halves.
    const __m256i limits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rule.limits));
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i shifted = _mm256_subs_epu8(
            _mm256_adds_epu8(Brightness32(in + 3 * static_cast<size_t>(x)), up), down);
        const __m256i black =
            _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(shifted, limits), shifted), flip);
        if (cells)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + x),
                                _mm256_and_si256(black, one));
        if (out)
            Spread32(_mm256_xor_si256(black, _mm256_set1_epi8(-1)),
                     out + 3 * static_cast<size_t>(x));
    }
    // Up to 31 pixels remain here, and they go straight to the plain loop, not through a 16-pixel
    // step.
    DitherPixels(in, cells, out, x, width, rule);
}

__attribute__((target("avx2"))) void SpreadAvx2(const uint8_t* cells, uint8_t* bgr, int32_t width) {
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 32 <= width; x += 32)
        Spread32(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + x)),
                                   zero),
                 bgr + 3 * static_cast<size_t>(x));
    SpreadPixels(cells, bgr, x, width);
}
#endif

void BrightnessPlain(const uint8_t* in, uint8_t* brightness, int32_t width) {
    BrightnessPixels(in, brightness, width);
}

void DitherPlain(const uint8_t* in, uint8_t* cells, uint8_t* out, int32_t width,
                 const OrderedDitherRow& rule) {
    DitherPixels(in, cells, out, 0, width, rule);
}

void SpreadPlain(const uint8_t* cells, uint8_t* bgr, int32_t width) {
    SpreadPixels(cells, bgr, 0, width);
}

using BrightnessFunction = void (*)(const uint8_t*, uint8_t*, int32_t);
using DitherFunction = void (*)(const uint8_t*, uint8_t*, uint8_t*, int32_t,
                                const OrderedDitherRow&);
using SpreadFunction = void (*)(const uint8_t*, uint8_t*, int32_t);

// The best path the processor has, chosen once: 2 AVX2, 1 SSSE3, 0 plain.
int BestPath() {
#ifdef PIXORAN_X86
    // BestPath runs during static initialization, so the processor data are set up explicitly
    // before they are queried.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return 2;
    if (__builtin_cpu_supports("ssse3")) return 1;
#endif
    return 0;
}

// `path` if the processor has it, else the plain one.
int Usable(int path) {
#ifdef PIXORAN_X86
    // There is no step down from 2 to 1: asking for AVX2 on a processor with only SSSE3 runs the
    // plain path.
    if (path == 2 && __builtin_cpu_supports("avx2")) return 2;
    if (path == 1 && __builtin_cpu_supports("ssse3")) return 1;
#endif
    return 0;
}

BrightnessFunction BrightnessOn(int path) {
#ifdef PIXORAN_X86
    if (path == 2) return BrightnessAvx2;
    if (path == 1) return BrightnessSsse3;
#endif
    return BrightnessPlain;
}

DitherFunction DitherOn(int path) {
#ifdef PIXORAN_X86
    if (path == 2) return DitherAvx2;
    if (path == 1) return DitherSsse3;
#endif
    return DitherPlain;
}

SpreadFunction SpreadOn(int path) {
#ifdef PIXORAN_X86
    if (path == 2) return SpreadAvx2;
    if (path == 1) return SpreadSsse3;
#endif
    return SpreadPlain;
}

// Must stay ahead of the three pointers, which are initialized from it in order of definition.
// Static initializers elsewhere must not call the kernels, as the pointers may still be null then.
const int kBestPath = BestPath();
const BrightnessFunction kBrightness = BrightnessOn(kBestPath);
const DitherFunction kDither = DitherOn(kBestPath);
const SpreadFunction kSpread = SpreadOn(kBestPath);

}  // namespace

void BgrBrightnessRow(const uint8_t* bgr, uint8_t* brightness, int32_t width) {
    kBrightness(bgr, brightness, width);
}

void OrderedDitherCells(const uint8_t* bgr, uint8_t* cells, int32_t width,
                        const OrderedDitherRow& rule) {
    kDither(bgr, cells, nullptr, width, rule);
}

// Each step reads its pixels before writing them, so out may be the same row as bgr.
void OrderedDitherPreview(const uint8_t* bgr, uint8_t* out, int32_t width,
                          const OrderedDitherRow& rule) {
    kDither(bgr, nullptr, out, width, rule);
}

void SpreadCells(const uint8_t* cells, uint8_t* bgr, int32_t width) { kSpread(cells, bgr, width); }

void BgrBrightnessRowEveryPath(const uint8_t* bgr, uint8_t* brightness, int32_t width, int path) {
    BrightnessOn(Usable(path))(bgr, brightness, width);
}

// Unlike the two entry points above, this can fill cells and preview in one pass; either may be
// null.
void OrderedDitherEveryPath(const uint8_t* bgr, uint8_t* cells, uint8_t* preview, int32_t width,
                            const OrderedDitherRow& rule, int path) {
    DitherOn(Usable(path))(bgr, cells, preview, width, rule);
}

void SpreadCellsEveryPath(const uint8_t* cells, uint8_t* bgr, int32_t width, int path) {
    SpreadOn(Usable(path))(cells, bgr, width);
}

}  // namespace pixoran
