// The export run: writes mask cells as one layout file.
//
// input (rows of cells) -> geometry (one box per row run, traced polygons,
// merged outlines or merged rectangles) -> sink (the layout writer of the
// chosen format).
//
// The cells come from a row source (cell_rows.h): a picture's rows through
// its mask mode as they are read, a picture or mask in memory, or a preview,
// so that every source goes through the same code and gives the same bytes
// for the same cells. The conversion job chooses the source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pixoran/core/cell_rows.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/progress.h"
#include "pixoran/core/tone_rows.h"
#include "pixoran/geometry/geometry_sink.h"
#include "pixoran/geometry/halftone_dots.h"
#include "pixoran/writers/layout_settings.h"

namespace pixoran {

// What an export writes for the feature cells.
// - Boxes: one box per run of feature cells in each row, top row first and
//   left to right within a row.
// - Polygons: the polygons that TracePolygons grows within the node budget.
// - Outlines: one polygon per group of edge-connected feature cells, holes
//   joined by cuts, cut into pieces along horizontal grid lines where it would
//   exceed the vertex limit (TraceOutlines).
// - Rectangles: the row runs merged downwards with identical runs below them
//   (RectangleMerger), streamed from the rows without a mask.
// - Smooth: sub-pixel outlines of the picture's brightness (SmoothOutlines),
//   written by ExportSmooth from a grey field rather than from cells.
// - Halftone: one dot per cell of the brightness (HalftoneDots), written by
//   ExportHalftone from a grey field rather than from cells.
enum class ExportGeometry { Boxes, Polygons, Outlines, Rectangles, Smooth, Halftone };

// The geometry the window's settings choose: Polygons when UsePolygons is
// set, else Boxes.
inline ExportGeometry GeometryOf(const ConversionSettings& settings) {
    return settings.UsePolygons ? ExportGeometry::Polygons : ExportGeometry::Boxes;
}

// Writes the feature cells of `cells` in `geometry` to layer 0 of
// layout.layers as one layout file named `fileName`, with the format, scale,
// placement and cell of `layout` (a pixel size left at 0 is
// settings.PixelSizeUm micrometres):
// - Boxes: one box per run of feature cells in each row, written as the row
//   arrives, top row first and left to right within a row; only the row in
//   hand is held.
// - Polygons: the rows fill the bit mask (row 0 at the bottom), which is
//   then traced with settings.MaxPolygonNodes, lowered to what the format
//   holds (NodeBudgetFor).
// - Outlines: the same mask, traced with the vertex limit
//   OutlineVertexLimit(format, settings.MaxPolygonNodes).
// - Rectangles: the row runs merged downwards, holding only the row in hand
//   and the rectangles still open (at most one per run of the last row).
// The source is read once, from its first row to its last.
//
// Progress positions: boxes and rectangles row r: r × 100 / H; polygons and
// outlines the row pass r × 20 / H, then the tracing pass 20 + i × 80 / H
// (outlines count the rows from the top).
//
// Throws, before the file is touched and before a row is read, the
// EExportError of PlanLayout (a coordinate beyond 32 bits, a size CIF cannot
// hold) and EOutOfMemory when the mask or the row's runs cannot be had;
// EExportError when the file cannot be created or written; and whatever
// reading the rows or `progress` throws. A failed export leaves any existing
// file of that name as it was.
void ExportLayout(CellRowSource& cells, const ConversionSettings& settings, ExportGeometry geometry,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress);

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
// Progress: the pass takes positions 0..10 (r × 10 / H), and layer k of n
// (from 0) the share from 10 + 90 k / n to 10 + 90 (k + 1) / n, in which it
// moves as ExportLayout moves through 0..100 (ProgressRange).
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

// Smooth outlines: which regions of a grey field go to which layer.
struct SmoothLayers {
    // The iso-levels, strictly increasing, each 0..256: level e holds the
    // values below e (0: none, 256: all).
    std::vector<int32_t> levels;
    // Layer k of the export holds the region of level index regions[k].second
    // less that of level index regions[k].first (-1: nothing taken away).
    std::vector<std::pair<int32_t, int32_t>> regions;
    double tolerancePx = 0.5;
    // The vertex limit of a polygon; 0 for none.
    int32_t maxVertices = 0;
    // The layers share their outlines (bands): pieces may not move them.
    bool shared = false;
};

// The fewest database units a pixel edge needs for smooth outlines of
// `levels` levels: 18, so that keeping a crossing off the pixel centres
// moves it by less than the smallest tolerance and half a grid step's
// diagonal, and more where there are more levels: every level that crosses
// between two pixel centres must find a grid point of its own.
int64_t SmoothMinimumEdge(size_t levels);

// Writes the smooth outlines of the grey field `field` (a tone is a value, not
// a band) as one layout file: the rows are read into a buffer of one byte a
// pixel (row 0 of the field at the top), the lines traced and simplified on
// the format's grid (database units), then layer k of layout.layers gets
// layers.regions[k], its polygons handed to the writer in the order
// SmoothOutlines::WriteRegion gives them. The pixel size and the plan as for
// ExportLayout.
//
// Progress: the rows take 0..10, tracing and simplifying 10..60, the layers
// an equal share each of the rest.
//
// Throws, before the file is touched, the EExportError of PlanLayout, and one
// when a pixel edge has fewer database units than SmoothMinimumEdge;
// EOutOfMemory when the buffer or the lines cannot be had; then as
// ExportLayout.
void ExportSmooth(ToneRowSource& field, const SmoothLayers& layers, int32_t pixelSizeUm,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress);

// The polygons of region layers.regions[layer] of `field` on a fine grid of
// unitsX by unitsY units per pixel, handed to `sink`, without a file.
void WriteSmoothGeometry(ToneRowSource& field, const SmoothLayers& layers, int32_t layer,
                         int64_t unitsX, int64_t unitsY, GeometrySink& sink);

// Design rules of halftone dots in nanometres: the least width and space of
// the merged dots, 0 for none.
struct HalftoneRules {
    int64_t minWidthNm = 0;
    int64_t minSpaceNm = 0;
};

// Writes the halftone dots of the grey field `field` (a tone is a value the
// dots follow, read row by row from the top) as one layout file on layer 0
// of layout.layers, the fine grid being the format's database units
// (options.unitsX and unitsY are set from the plan, and options.minWidth and
// minSpace from `rules`, rounded up to whole database units). The pixel size
// and the plan as for ExportLayout; only the cell row in hand is held.
//
// Progress: row r of H at r × 100 / H.
//
// Throws, before the file is touched, the EExportError of PlanLayout, one
// when design rules are given and the cells' shorter side is under twice
// the larger rule ("Halftone cells of 200 nm are too small for the design
// rules: they need at least 300 nm"), and EOutOfMemory when the column sums
// cannot be had; then as ExportLayout.
void ExportHalftone(ToneRowSource& field, HalftoneOptions options, const HalftoneRules& rules,
                    int32_t pixelSizeUm, const LayoutSettings& layout, const std::string& fileName,
                    const ProgressStep& progress);

// The node budget an export in `format` uses for `budget`: at most
// LargestNodeBudget(format) (GDSII: 8191, so that no boundary exceeds 8190
// points).
int32_t NodeBudgetFor(LayoutFormat format, int32_t budget);

// The vertex limit of merged outlines in `format` for the node budget
// `budget`: the budget, and at most MaxPolygonPoints(format) (GDSII: 8190;
// CIF and OASIS set none).
int32_t OutlineVertexLimit(LayoutFormat format, int32_t budget);

}  // namespace pixoran
