// Built only by its test, which expects this include to fail: code that links
// just the geometry library cannot see the imaging library's headers.
#include "pixoran/geometry/polygon_tracer.h"
#include "pixoran/imaging/threshold.h"
