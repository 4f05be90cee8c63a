// One group of a mask through the outline tracer: for the streaming tracer,
// which hands it the groups whose polygons go over the vertex limit.
#pragma once

#include <cstdint>

#include "pixoran/geometry/geometry_sink.h"

namespace pixoran {

// Writes the group of `mask` whose first cell is (firstX, firstY) as
// TraceOutlines would write it (whole or in pieces). Only that group's cells
// and the background around them are read; the mask is left with marks in it.
void TraceOutlineGroup(uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                       int32_t firstX, int32_t firstY, GeometrySink& sink);

}  // namespace pixoran
