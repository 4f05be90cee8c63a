// The threshold pass that turns a picture into the black-and-white preview.
//
// The brightness of a pixel is (blue + green + red) / 3, remainder dropped. A
// pixel becomes white when its brightness is strictly greater than the
// threshold and black otherwise; with `invert` the result is the exact
// complement. Black (all three bytes 0) is a feature pixel.
#pragma once

#include <cstdint>

#include "pixoran/core/preview_raster.h"

namespace pixoran {

// Rebuilds `preview` from `picture`: same size, every pixel 0 or 255. Nothing
// of the previous preview survives. Throws EOutOfMemory when the preview's
// storage cannot be had (the preview is then left empty).
void ThresholdPass(const PreviewRaster& picture, PreviewRaster& preview, int32_t threshold,
                   bool invert);

// The same pass over a raster in place, for callers that need no copy of the
// picture beside the preview (the converter).
void ThresholdInPlace(PreviewRaster& raster, int32_t threshold, bool invert);

// One row of 24-bit pixels to mask cells by the same rule: 1 where the
// preview pixel would be black (a feature), 0 where white. The cell stage of
// a streamed conversion uses it for colour rows.
void ThresholdRowToCells(const uint8_t* bgr, uint8_t* cells, int32_t width, int32_t threshold,
                         bool invert);

}  // namespace pixoran
