/*
 * Passes a raster's storage on as one byte range.
 */
#include "large_pages.h"

#include "pixoran/core/memory.h"

namespace pixoran {

void AdviseLargePages(PreviewRaster& raster) {
    // The size is multiplied as size_t, not int32_t.
    AdviseLargePages(raster.Data(), raster.Stride() * static_cast<size_t>(raster.Height()));
}

}  // namespace pixoran
