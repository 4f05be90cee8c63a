// Writes a raster as a picture file, for the converter's --preview: a 24-bit
// bottom-up bitmap, or PNG when the name ends in ".png" (any letter case).
#pragma once

#include <cstdint>
#include <string>

#include "pixoran/core/preview_raster.h"

namespace pixoran {

// Throws EExportError naming the file and the system's cause when the file
// cannot be created or written; a file that failed half-way is removed.
void WritePicture(const PreviewRaster& raster, const std::string& path);

// Throws the error WritePicture would give for a raster of width x height
// written to `path` because of its size alone (a bitmap file holds at most
// 4 GiB), so that a caller can refuse before it has read a picture only to
// write it.
void CheckPictureFits(int32_t width, int32_t height, const std::string& path);

void WriteBitmapFile(const PreviewRaster& raster, const std::string& path);

}  // namespace pixoran
