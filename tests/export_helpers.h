// Shorthands of the tests for the export run: a raster's black pixels as the
// cells, CIF with the default layout unless one is given.
#pragma once

#include <string>

#include "pixoran/core/cell_rows.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"

namespace pixoran {

// The raster overloads end here, where the picture becomes a cell source.
inline void ExportLayout(const PreviewRaster& preview, const ConversionSettings& settings,
                         ExportGeometry geometry, const LayoutSettings& layout,
                         const std::string& fileName, const ProgressStep& progress) {
    PreviewCellRows cells(preview);
    // The first argument is now a PreviewCellRows, so overload resolution picks the ExportLayout
    // for cell sources and does not come back to this function.
    ExportLayout(cells, settings, geometry, layout, fileName, progress);
}

// For tests that give a layout but no geometry: GeometryOf derives it from the same settings the
// export gets.
inline void ExportLayout(const PreviewRaster& preview, const ConversionSettings& settings,
                         const LayoutSettings& layout, const std::string& fileName,
                         const ProgressStep& progress) {
    ExportLayout(preview, settings, GeometryOf(settings), layout, fileName, progress);
}

// The source is taken by non-const reference, so a test must pass a named object; a temporary does
// not bind.
inline void ExportCif(CellRowSource& cells, const ConversionSettings& settings,
                      ExportGeometry geometry, const std::string& fileName,
                      const ProgressStep& progress) {
    ExportLayout(cells, settings, geometry, LayoutSettings{}, fileName, progress);
}

inline void ExportCif(CellRowSource& cells, const ConversionSettings& settings,
                      const std::string& fileName, const ProgressStep& progress) {
    ExportCif(cells, settings, GeometryOf(settings), fileName, progress);
}

// Goes through the raster ExportLayout rather than the cell-source ExportCif, so the wrapping
// stays in one place.
inline void ExportCif(const PreviewRaster& preview, const ConversionSettings& settings,
                      ExportGeometry geometry, const std::string& fileName,
                      const ProgressStep& progress) {
    ExportLayout(preview, settings, geometry, LayoutSettings{}, fileName, progress);
}

// Defaults are filled in one step at a time: geometry here, the layout in the overload above, then
// the cell source in ExportLayout.
inline void ExportCif(const PreviewRaster& preview, const ConversionSettings& settings,
                      const std::string& fileName, const ProgressStep& progress) {
    ExportCif(preview, settings, GeometryOf(settings), fileName, progress);
}

}  // namespace pixoran
