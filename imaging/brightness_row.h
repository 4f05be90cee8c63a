// Brightness of 24-bit rows, with the threshold pass's vector paths: the
// kernels of the other mask modes start from it.
#pragma once

#include <cstdint>

namespace pixoran {

// (blue + green + red) / 3, remainder dropped, of each of `width` pixels of
// three bytes (blue, green, red).
void BgrBrightnessRow(const uint8_t* bgr, uint8_t* brightness, int32_t width);

// For the tests: through a chosen path (0 plain, 1 SSSE3, 2 AVX2; a path the
// processor lacks falls back to the plain one).
void BgrBrightnessRowEveryPath(const uint8_t* bgr, uint8_t* brightness, int32_t width, int path);

}  // namespace pixoran
