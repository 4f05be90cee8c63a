// The outline tracer's records worked out from what outlines are, for the
// differential test: groups by flood fill, outlines by walking the boundary
// edges with the cells on the left, holes as the background regions that do
// not reach the outside, pieces by tracing whole every part the sweep could
// form, and each hole's cut chosen when the sweep reaches the hole. Slow on
// purpose: nothing here shares the tracer's bookkeeping (its counts, marks or
// walls), so a slip there cannot hide in both.
#pragma once

#include <cstdint>

#include "geometry/polygon_tracer_records.h"
#include "pixoran/geometry/geometry_sink.h"

namespace pixoran::testing {

// Hands `sink` the records outline_tracer.h says TraceOutlines writes for
// `mask` at vertex limit `maxVertices`, in its order, with boxes' corners
// passed as the tracer passes them; returns how many groups went over the
// limit and were written in pieces. Throws std::logic_error where the rules
// cannot be followed (a cut with no free way, an outline the walk misses).
int32_t WriteDefinedOutlines(const Mask& mask, int32_t maxVertices, GeometrySink& sink);

}  // namespace pixoran::testing
