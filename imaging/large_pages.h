// Page-fault relief for the big rasters the readers fill.
#pragma once

#include "pixoran/core/preview_raster.h"

namespace pixoran {

// Asks the system to back the raster's storage with large pages where it can.
// A reader writes every byte of a fresh raster once; with 4 KiB pages a
// 24-megapixel picture costs some 18,000 page faults, which on virtual
// machines take as long as the decoding itself. Only a hint: the content and
// the size stay as they are, and nothing happens where the system offers no
// large pages or the raster is small.
void AdviseLargePages(PreviewRaster& raster);

}  // namespace pixoran
