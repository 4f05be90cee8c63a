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

// One run of feature cells in a cell row: columns start .. end - 1.
struct RowRun {
    int32_t start;
    int32_t end;
    friend bool operator==(const RowRun&, const RowRun&) = default;
};

// A point of a smooth outline on the sink's fine grid: integer units of a
// fraction of a pixel, the same (0, 0) as the grid and the same axes. How many
// units a pixel edge has along x and y is the tracer's caller's business (a
// layout writer's database units per pixel).
struct FinePoint {
    int64_t x;
    int64_t y;
    friend bool operator==(const FinePoint&, const FinePoint&) = default;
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

    // Box mode: the runs of cell row y (0 = bottom), left to right, each the
    // box from (start, y) to (end, y + 1). One call per row, so that a run
    // costs no virtual call; the writers override it with a loop of their
    // own. The default hands each run to WriteBox.
    virtual void WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) {
        for (int32_t i = 0; i < count; ++i) WriteBox(runs[i].start, y, runs[i].end, y + 1);
    }

    // Smooth outlines: the closed polygon points[0 .. count-1] on the fine
    // grid, edges at any angle, counter-clockwise (holes reached by
    // zero-width cuts run clockwise); the last point joins the first and is
    // not repeated. A sink that cannot take them throws std::logic_error.
    virtual void WriteFinePolygon(const FinePoint* points, int32_t count);

    // Halftone dots and cells: the axis-parallel rectangle on the fine grid
    // with opposite corners (x0, y0) and (x1, y1), x0 < x1, y0 < y1. Formats
    // with a box of their own write one; the default hands the four corners,
    // counter-clockwise, to WriteFinePolygon.
    virtual void WriteFineBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        const FinePoint corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        WriteFinePolygon(corners, 4);
    }

    // Halftone dots by reference, for formats with cells of their own: each
    // distinct dot is defined once as a cell and placed where it stands.
    // DefineFineCell makes a cell holding the one polygon points[0 ..
    // count-1] (fine grid, counter-clockwise, relative to the cell's origin;
    // four corners of an axis-parallel rectangle from the lower left make a
    // box) on the layer in hand and returns its number, 0, 1, ... in the
    // order defined. PlaceFineCell places n >= 1 copies of cell `cell`: the
    // first with the cell's origin at (x, y) on the fine grid, each next
    // `step` units further along x (a writer may write the copies flat where
    // that takes fewer bytes: flattened, the geometry is the same). A sink
    // that cannot hold cells throws std::logic_error.
    virtual int32_t DefineFineCell(const FinePoint* points, int32_t count);
    virtual void PlaceFineCell(int32_t cell, int64_t x, int64_t y, int32_t n, int64_t step);
};

}  // namespace pixoran
