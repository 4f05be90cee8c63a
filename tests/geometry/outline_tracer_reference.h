// The outline tracer's earlier, unoptimised form (see the source file), with
// the library's signatures, for the differential test.
#pragma once

#include <cstdint>

#include "pixoran/geometry/geometry_sink.h"
#include "pixoran/geometry/polygon_tracer.h"

namespace pixoran::reference {

void TraceOutlines(uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                   GeometrySink& sink, const RowDone& rowDone);
void TraceOutlinesInRows(uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                         GeometrySink& sink, const RowDone& rowDone, const uint8_t* rowHasCells);

}  // namespace pixoran::reference
