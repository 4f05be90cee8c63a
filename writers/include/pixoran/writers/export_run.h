// The export run: writes mask cells as one layout file.
//
// input (rows of cells) -> geometry (one box per row run, traced polygons,
// merged outlines or merged rectangles) -> sink (the layout writer of the
// chosen format).
//
// The cells come from a row source (cell_rows.h): the window's black-and-white
// preview, or a picture's rows thresholded as they are read (the converter),
// so that both go through the same code and give the same bytes for the same
// cells.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pixoran/core/cell_rows.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/core/tone_rows.h"
#include "pixoran/geometry/geometry_sink.h"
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

// What an export writes for the feature cells.
// - Boxes: one box per run of feature cells in each row, top row first and
//   left to right within a row.
// - Polygons: the polygons that TracePolygons grows within the node budget.
// - Outlines: one polygon per group of edge-connected feature cells, holes
//   joined by cuts, cut into pieces along horizontal grid lines where it would
//   exceed the vertex limit (TraceOutlines).
// - Rectangles: the row runs merged downwards with identical runs below them
//   (RectangleMerger), streamed from the rows without a mask.
enum class ExportGeometry { Boxes, Polygons, Outlines, Rectangles };

// The geometry the window's settings choose: Polygons when UsePolygons is
// set, else Boxes.
inline ExportGeometry GeometryOf(const ConversionSettings& settings) {
    return settings.UsePolygons ? ExportGeometry::Polygons : ExportGeometry::Boxes;
}

// Writes the cells of `cells` as a CIF file named `fileName`: header with
// settings.PixelSizeUm, then one box per run of feature cells in each row,
// written as the row arrives, top row first and left to right within a row,
// or (settings.UsePolygons) the traced polygons of the feature cells with
// settings.MaxPolygonNodes, then the end command. Box mode holds nothing but
// the row in hand; polygon mode fills the mask (width × height bytes, row 0
// at the bottom) from the rows, then traces it. The source is read once, from
// its first row to its last.
//
// Progress positions: box mode row r: r × 100 / H; polygon mode row pass:
// r × 20 / H, tracing pass mask row i: 20 + i × 80 / H.
//
// Throws, before the file is touched and before a row is read, EExportError
// when the larger of width and height times the pixel edge exceeds 2147483647
// and EOutOfMemory when the mask cannot be had; EExportError when the file
// cannot be created or written; and whatever reading the rows throws. A
// failed export leaves any existing file of that name as it was.
void ExportCif(CellRowSource& cells, const ConversionSettings& settings,
               const std::string& fileName, const ProgressStep& progress);

// The same with `geometry` chosen by the caller instead of by
// settings.UsePolygons. Outlines fill the mask as polygon mode does, then
// trace it with settings.MaxPolygonNodes as the vertex limit (CIF itself sets
// none: OutlineVertexLimit); their progress is that of polygon mode, the
// tracing pass counting rows from the top (20 + r × 80 / H). Rectangles,
// like box mode, hold only the row in hand and the rectangles still open (at
// most one per run of the last row), and have the progress of box mode.
void ExportCif(CellRowSource& cells, const ConversionSettings& settings, ExportGeometry geometry,
               const std::string& fileName, const ProgressStep& progress);

// The window's export: the preview's pixels whose first byte is 0 are the
// feature cells (PreviewCellRows).
void ExportCif(const PreviewRaster& preview, const ConversionSettings& settings,
               const std::string& fileName, const ProgressStep& progress);
void ExportCif(const PreviewRaster& preview, const ConversionSettings& settings,
               ExportGeometry geometry, const std::string& fileName, const ProgressStep& progress);

// The same run for any format, scale, placement, layer and cell: the feature
// pixels go to layer 0 of layout.layers. ExportCif is ExportLayout with
// default LayoutSettings (CIF, layer L1, the pixel size of `settings`,
// bottom-left at the origin). The node budget is lowered to what the format
// can hold (NodeBudgetFor); outlines keep within OutlineVertexLimit of the
// format and the node budget. Throws, before the file is touched, the
// EExportError of PlanLayout and EOutOfMemory when the mask or the row's runs
// cannot be had; the rest as ExportCif.
void ExportLayout(CellRowSource& cells, const ConversionSettings& settings,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress);
void ExportLayout(CellRowSource& cells, const ConversionSettings& settings, ExportGeometry geometry,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress);

// ExportLayout of the preview's cells (PreviewCellRows).
void ExportLayout(const PreviewRaster& preview, const ConversionSettings& settings,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress);
void ExportLayout(const PreviewRaster& preview, const ConversionSettings& settings,
                  ExportGeometry geometry, const LayoutSettings& layout,
                  const std::string& fileName, const ProgressStep& progress);

// Several layers in one file, from rows of tones (tone_rows.h): one pass
// reads every row of `tones` into a buffer of one byte a pixel; then, for
// each layer k of `layers` in turn, layer k of layout.layers is selected and
// the cells whose tone that layer's table holds are written exactly as
// ExportLayout writes the cells of one mask in `geometry` (boxes, polygons
// within the node budget, merged outlines or merged rectangles). Every layer
// is selected, also one without cells.
//
// Memory: the tone buffer (width × height bytes) and one row of cells, plus
// for polygons and outlines the one mask (width × height bytes) that each
// layer fills and the tracer leaves empty for the next; boxes the row's runs;
// rectangles the merger's open runs. Time: the one pass over the picture and
// each layer's export of its mask.
//
// Progress: the pass r × 10 / H; layer k of n (from 0) maps its own
// positions p (as ExportLayout's) to 10 + (100 k + p) × 90 / (100 n).
//
// Throws std::invalid_argument when layout.layers has fewer entries than
// `layers`; the rest as ExportLayout (EOutOfMemory when the buffers cannot be
// had, before the file is touched).
void ExportLayers(ToneRowSource& tones, const std::vector<LayerTones>& layers,
                  const ConversionSettings& settings, ExportGeometry geometry,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress);

// The geometry of an export without a file: the records ExportLayout hands
// its writer for `cells` and `geometry`, in the same order, handed to `sink`
// in grid coordinates. settings.MaxPolygonNodes is taken as given: the node
// budget of polygons, the vertex limit of outlines (0: none). Progress as for ExportCif.
// Throws EOutOfMemory when the mask or the row's runs cannot be had, before a
// row is read; then whatever reading the rows throws, and whatever the sink
// or `progress` throws.
void WriteCellGeometry(CellRowSource& cells, const ConversionSettings& settings,
                       ExportGeometry geometry, GeometrySink& sink, const ProgressStep& progress);

// The node budget an export in `format` uses for `budget`: at most
// LargestNodeBudget(format) (GDSII: 8191, so that no boundary exceeds 8190
// points).
int32_t NodeBudgetFor(LayoutFormat format, int32_t budget);

// The vertex limit of merged outlines in `format` for the node budget
// `budget`: the budget, and at most MaxPolygonPoints(format) (GDSII: 8190;
// CIF and OASIS set none).
int32_t OutlineVertexLimit(LayoutFormat format, int32_t budget);

}  // namespace pixoran
