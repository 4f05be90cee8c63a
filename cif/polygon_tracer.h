// The polygon tracer: grows rectilinear polygons over the feature cells of a
// mask and writes them as CIF records.
//
// Grid: points are pixel corners, x to the right, y upwards, (0, 0) the
// lower-left corner of the picture. Cell (x, y) is the pixel whose lower-left
// corner is (x, y); mask byte x + y × width is 1 for a feature cell not yet
// covered by a record, 0 otherwise. Mask row 0 is the bottom row.
#pragma once

#include <cstdint>
#include <functional>

#include "cif/cif_format.h"

namespace pixoran {

// Called after each finished mask row with that row's index (0 = bottom).
using RowDone = std::function<void(int32_t row)>;

// Covers every feature cell of `mask` by exactly one record, seeds taken from
// the bottom row up, left to right, and leaves the mask all 0. maxPolygonNodes
// is the node budget, already clamped to 200..30000. Throws EOutOfMemory when
// the point list cannot be had.
void TracePolygons(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes,
                   CifWriter& writer, const RowDone& rowDone);

}  // namespace pixoran
