/*
 * Refuses polygon export: TracePolygons throws EExportError at once, leaving mask and writer
 * untouched.
 */
#include "polygon_tracer.h"

#include "core/errors.h"

namespace pixoran {

void TracePolygons(uint8_t*, int32_t, int32_t, int32_t, CifWriter&, const RowDone&) {
    throw EExportError("Polygon output is not available in this version yet");
}

}  // namespace pixoran
