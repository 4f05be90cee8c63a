// Where the geometry of a mask goes: the tracers hand their boxes and
// polygons to a GeometrySink, and each layout writer is one.
//
// Grid coordinates: integers, pixel corners, x to the right, y upwards,
// (0, 0) at the lower-left corner of the picture and (W, H) at its
// upper-right. Cell (x, y) is the pixel whose lower-left corner is (x, y), so
// raster row r (counted from the top) is cell row H - 1 - r. Scale, placement,
// layer and cell name are the writer's business; a sink receives only grid
// coordinates.
#pragma once

#include <cstdint>

namespace pixoran {

// A pixel corner in grid units.
struct GridPoint {
    int32_t x;
    int32_t y;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

class GeometrySink {
  public:
    virtual ~GeometrySink() = default;

    // The axis-parallel rectangle with opposite corners (x0, y0) and
    // (x1, y1), in either order.
    virtual void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;

    // The closed rectilinear outline points[0 .. count-1], counter-clockwise
    // (holes reached by zero-width slits run clockwise); the last point joins
    // the first and is not repeated.
    virtual void WritePolygon(const GridPoint* points, int32_t count) = 0;
};

}  // namespace pixoran
