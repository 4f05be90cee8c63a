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
// records are byte-identical to those of TracePolygonsReference. Besides the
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

// The straightforward form of TracePolygons: every cycle runs FillNotch, then
// (if that found nothing) GrowEdge, then RemoveDuplicates over the whole
// list. A cycle costs time in proportion to the count. Kept as the twin that
// the fast form is checked against; same contract.
void TracePolygonsReference(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes,
                            GeometrySink& sink, const RowDone& rowDone);

// The rules. Each works on the first `count` points of `points` in place and
// on the mask (width × height cells); none allocates or throws. A rule that
// absorbs a cell clears it in the mask and returns true.

// Absorbs the first notch in list order: for k = 0 .. count - 3, points k and
// k + 2 (A and B) spanning exactly one cell Z = (min x, min y) that is set;
// point k + 1 moves to the corner of Z opposite it. The count is unchanged;
// `height` is not used.
bool FillNotch(GridPoint* points, int32_t& count, uint8_t* mask, int32_t width, int32_t height);

// Pushes the first edge (k, k + 1), k = 0 .. count - 2, that has a set cell
// beside it outward over that cell: the +y (horizontal edge) or +x (vertical
// edge) side is tested first, the other side second, cells outside the grid
// never. Two points are inserted after k (InsertStep); count + 2. Edges that
// are not axis-parallel or have zero length are passed over. The caller
// leaves room for two more points.
bool GrowEdge(GridPoint* points, int32_t& count, uint8_t* mask, int32_t width, int32_t height);

// Inserts `first` and `second` after position `index`; count + 2. No
// capacity test: the caller leaves room.
void InsertStep(GridPoint* points, int32_t& count, int32_t index, GridPoint first,
                GridPoint second);

// One forward pass: each kept point drops one equal point directly after it
// (p, p) or the two points of a spike after it (p, q, p); then, at the seam, a
// last point equal to the first is dropped, and after that the last two points
// when the second-to-last equals the first. Repeats the pass creates or does
// not reach (p, p, p leaves p, p) stay. The seam checks need at least two and
// three points respectively.
void RemoveDuplicates(GridPoint* points, int32_t& count);

// RemoveDuplicates, then one forward pass that drops the points in the middle
// of straight runs (a run ends where its direction reverses). The first and
// the last point always stay, even where the outline runs straight through
// them across the seam.
void MergeCollinear(GridPoint* points, int32_t& count);

}  // namespace pixoran
