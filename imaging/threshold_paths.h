// The threshold's row kernels one path at a time, so that the tests hold
// every path the processor has to the plain one.
#pragma once

#include <cstdint>

namespace pixoran {

// One row to cells through a chosen path (as below).
void ThresholdRowToCellsEveryPath(const uint8_t* bgr, uint8_t* cells, int32_t width,
                                  int32_t threshold, bool invert, int path);

// One row through a chosen path (0 plain, 1 SSSE3, 2 AVX2; a
// path the processor lacks falls back to the plain one). `in` and `out` may
// be the same bytes.
void ThresholdRowEveryPath(const uint8_t* in, uint8_t* out, int32_t width, int32_t threshold,
                           bool invert, int path);

}  // namespace pixoran
