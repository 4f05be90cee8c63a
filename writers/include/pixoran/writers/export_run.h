// The export run: writes a black-and-white preview as one CIF file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"

namespace pixoran {

// Receives the progress position, 0..99, each time the bar should be redrawn.
using ProgressStep = std::function<void(int32_t position)>;

// The progress rule of both passes: after each row the counter goes up by one,
// and when it exceeds height / 50 + 1 it starts again from 0 and an update is
// due. One counter runs on through both passes of a polygon export.
class ProgressCounter {
  public:
    explicit ProgressCounter(int32_t height) : limit_(height / 50 + 1) {}
    bool RowDone() {
        if (++counter_ <= limit_) return false;
        counter_ = 0;
        return true;
    }

  private:
    int32_t limit_;
    int32_t counter_ = 0;
};

// Writes `preview` (each pixel's first byte 0 is a feature pixel) as a CIF
// file named `fileName`: header with settings.PixelSizeUm, then one box per
// run of feature pixels in each raster row, top row first and left to right
// within a row, or (settings.UsePolygons) the traced polygons of the feature
// pixels with settings.MaxPolygonNodes, then the end command.
//
// Progress positions: box mode row r: r × 100 / H; polygon mode row pass:
// r × 20 / H, tracing pass mask row i: 20 + i × 80 / H.
//
// Throws, before the file is touched, EExportError when the larger of width
// and height times the pixel edge exceeds 2147483647 and EOutOfMemory when the
// mask cannot be had; EExportError when the file cannot be created or written.
// A failed export leaves any existing file of that name as it was.
void ExportCif(const PreviewRaster& preview, const ConversionSettings& settings,
               const std::string& fileName, const ProgressStep& progress);

}  // namespace pixoran
