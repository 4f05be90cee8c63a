// The point list a layout file stores for a polygon: the tracers' outline
// without repeated points or points the outline runs straight through.
#pragma once

#include <cstdint>

#include "pixoran/geometry/geometry_sink.h"

namespace pixoran {

// Drops from the closed outline points[0 .. count-1] every point equal to the
// one before it and every point that the outline runs straight through (the
// same axis and direction on both sides), the seam between the last point and
// the first included. A reversal (a zero-width spike) is kept: it is no
// straight run. Writes the rest to `out` (room for count points) and returns
// how many; the first point kept is the first one of `points` that stays.
int32_t SimplifyOutline(const GridPoint* points, int32_t count, GridPoint* out);

}  // namespace pixoran
