// The export run: writes a black-and-white preview as one layout file.
//
// input (the preview's feature pixels) -> geometry (one box per row run, or
// traced polygons) -> sink (the layout writer of the chosen format).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/writers/layout_settings.h"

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

// The same run for any format, scale, placement, layer and cell: the feature
// pixels go to layer 0 of layout.layers. ExportCif is ExportLayout with
// default LayoutSettings (CIF, layer L1, the pixel size of `settings`,
// bottom-left at the origin). The node budget is lowered to what the format
// can hold (NodeBudgetFor). Throws, before the file is touched, the
// EExportError of PlanLayout and EOutOfMemory when the mask or the row's runs
// cannot be had; the rest as ExportCif.
void ExportLayout(const PreviewRaster& preview, const ConversionSettings& settings,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress);

// The node budget an export in `format` uses for `budget`: at most
// LargestNodeBudget(format) (GDSII: 8191, so that no boundary exceeds 8190
// points).
int32_t NodeBudgetFor(LayoutFormat format, int32_t budget);

}  // namespace pixoran
