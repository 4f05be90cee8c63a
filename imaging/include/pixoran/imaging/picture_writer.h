// Writes a raster as a picture file, for the converter's --preview: a 24-bit
// bottom-up bitmap, or PNG when the name ends in ".png" (any letter case).
#pragma once

#include <string>

#include "pixoran/core/preview_raster.h"

namespace pixoran {

// Throws EExportError naming the file and the system's cause when the file
// cannot be created or written; a file that failed half-way is removed.
void WritePicture(const PreviewRaster& raster, const std::string& path);

void WriteBitmapFile(const PreviewRaster& raster, const std::string& path);

}  // namespace pixoran
