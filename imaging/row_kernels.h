// Vector row kernels beside the threshold pass (they share its gathering of
// 24-bit pixels), for the other mask modes: brightness, ordered dithering and
// the spreading of cells into a black-and-white preview row.
#pragma once

#include <cstdint>

namespace pixoran {

// (blue + green + red) / 3, remainder dropped, of each of `width` pixels of
// three bytes (blue, green, red).
void BgrBrightnessRow(const uint8_t* bgr, uint8_t* brightness, int32_t width);

// The ordered dither of one row. Each pixel's brightness v is shifted with
// saturation, v' = clamp(v + up - down, 0, 255) (one of up and down is 0),
// and the pixel is black iff v' <= limits[x mod 32]; with `invert` the
// complement. `limits` holds 32 bytes: the row's pattern repeated (its
// period divides 32).
struct OrderedDitherRow {
    uint8_t up = 0;
    uint8_t down = 0;
    bool invert = false;
    const uint8_t* limits = nullptr;
};

// Cells: 1 black, 0 white.
void OrderedDitherCells(const uint8_t* bgr, uint8_t* cells, int32_t width,
                        const OrderedDitherRow& rule);
// A preview row: black pixels all 0, white all 255.
void OrderedDitherPreview(const uint8_t* bgr, uint8_t* out, int32_t width,
                          const OrderedDitherRow& rule);

// A preview row from cells: pixel x all 0 where cells[x] is nonzero (black),
// all 255 where it is 0.
void SpreadCells(const uint8_t* cells, uint8_t* bgr, int32_t width);

// For the tests: through a chosen path (0 plain, 1 SSSE3, 2 AVX2; a path the
// processor lacks falls back to the plain one).
void BgrBrightnessRowEveryPath(const uint8_t* bgr, uint8_t* brightness, int32_t width, int path);
void OrderedDitherEveryPath(const uint8_t* bgr, uint8_t* cells, uint8_t* preview, int32_t width,
                            const OrderedDitherRow& rule, int path);
void SpreadCellsEveryPath(const uint8_t* cells, uint8_t* bgr, int32_t width, int path);

}  // namespace pixoran
