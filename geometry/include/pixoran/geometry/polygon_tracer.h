// The polygon tracer: grows rectilinear polygons over the feature cells of a
// mask and hands them to a geometry sink (a layout writer, or a collector).
//
// Grid: points are pixel corners, x to the right, y upwards, (0, 0) the
// lower-left corner of the picture. Cell (x, y) is the pixel whose lower-left
// corner is (x, y); its cell in the mask (a BitMask, or for the rules below a
// byte mask, byte x + y × width) is set for a feature cell not yet covered by
// a record, clear otherwise. Mask row 0 is the bottom row.
//
// Words used below:
// - seed cell: a cell still set when the row-by-row scan (bottom row first,
//   left to right) reaches it; it starts a new polygon as a unit square.
// - point list: the outline of the polygon being grown, counter-clockwise
//   (holes clockwise), one point per pixel corner visited; point k joins point
//   k + 1 and the last point joins the first. Every edge is one pixel edge
//   long while the polygon grows, so the count is its perimeter.
// - seam: the closing edge from the last point back to the first, the left
//   side of the seed cell. It is never grown across, and the corner triples
//   that straddle it are never examined.
// - notch: a cell cupped by a reflex corner of the outline (two of its sides
//   on the outline). FillNotch absorbs it by moving the corner point.
// - slit: the zero-width pair of edges by which the outline reaches a hole;
//   its points occur twice in the list.
// - budget: MaxPolygonNodes. A polygon stops growing once its count reaches
//   budget - 2; the cells it did not absorb seed later polygons.
#pragma once

#include <cstdint>
#include <functional>

#include "pixoran/geometry/bit_mask.h"
#include "pixoran/geometry/geometry_sink.h"

namespace pixoran {

// Called after each finished mask row with that row's index (0 = bottom).
using RowDone = std::function<void(int32_t row)>;

// Covers every feature cell of `mask` by exactly one record, seeds taken from
// the bottom row up, left to right, and leaves the mask all 0. maxPolygonNodes
// is the node budget, already clamped to 200..30000. Throws EOutOfMemory when
// the point list cannot be had.
//
// Each growth cycle absorbs the same cell as the scans of the rules below
// would (the first notch in list order, else the first edge that can grow,
// its +y/+x side first), but finds it through the positions where the outline
// last changed instead of rescanning the list, so the search costs about
// the same whatever the count. What still grows with the count is the shift
// of the list's tail (and of two bit sets over its positions) when an edge
// grows; a strip grown straight out is shifted once, not once per cell. The
// records are byte-identical to those of the straightforward form the tests keep. Besides the
// list the pass holds two bit sets over list positions, about 4 kB each at
// the largest budget.
void TracePolygons(BitMask& mask, int32_t maxPolygonNodes, GeometrySink& sink,
                   const RowDone& rowDone, const uint8_t* rowHasCells = nullptr);

// TracePolygons of a byte mask (mask byte x + y × width nonzero for a set
// cell): the same records, through a bit mask made of it; the byte mask is
// left all 0.
void TracePolygons(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes,
                   GeometrySink& sink, const RowDone& rowDone);

// rowHasCells (may be null) tells which mask rows hold a set cell:
// rowHasCells[y] is 0 only for a row that is all 0 at the start. Such a row
// can never seed a polygon (cells are only ever cleared), so it is not
// scanned: a mask whose blank rows were never written (zeroed memory) is not
// touched there. Every row is still reported to rowDone.
void TracePolygonsInRows(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes,
                         GeometrySink& sink, const RowDone& rowDone, const uint8_t* rowHasCells);

}  // namespace pixoran
