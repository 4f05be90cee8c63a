// The polygon tracer's rules on a point list and a byte mask, and the
// straightforward tracer made of them, which the fast one is checked against.
#pragma once

#include <cstdint>

#include "pixoran/geometry/geometry_sink.h"
#include "pixoran/geometry/polygon_tracer.h"

namespace pixoran {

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
