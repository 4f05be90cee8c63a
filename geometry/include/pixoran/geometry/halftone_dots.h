// Halftone dots: one dot per cell of a picture, its area the share of the
// cell the cell's brightness asks for.
//
// Cells: squares of `cellPx` pixels tiling the picture from its top-left
// corner; a cell cut by the picture's right or bottom edge is the part
// inside. On the hex grid every other row of cells, the second from the top
// first, starts half a cell to the right, and the half cell left at that
// row's left edge is a cell of its own (with an odd cell edge the cells
// there split pixels in half, and a split pixel counts half in each).
//
// A cell's mean brightness b (0..255) is the mean of its pixels' values;
// areaOf(b) is the dot's area as a fraction of the cell's (clamped to 0..1).
// Each dot is centred in its cell and snapped to the fine grid (unitsX by
// unitsY units per pixel, (0, 0) at the picture's lower-left corner, y up):
// - Square: a box of the cell's proportions (a square in a whole cell of
//   square pixels), whole units wide and high.
// - Circle: a regular polygon whose vertices stay within a quarter unit of
//   the circle of the dot's area before snapping (so within one unit after),
//   with that area; a circle that would not fit its cell (its diameter above
//   the cell's shorter side) fills the whole cell instead.
// What snapping adds or takes away is carried to the next dot of the cell
// row, so that a row's dots keep its total area to within one dot's
// rounding; a dot too small to have an area waits for the next. A filled
// cell carries nothing on.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pixoran/geometry/geometry_sink.h"

namespace pixoran {

enum class DotShape { Square, Circle };
enum class HalftoneGrid { Square, Hex };

struct HalftoneOptions {
    int32_t cellPx = 1;  // the cell edge in pixels, at least 1
    DotShape dot = DotShape::Square;
    HalftoneGrid grid = HalftoneGrid::Square;
    int64_t unitsX = 1;  // fine-grid units per pixel edge along x
    int64_t unitsY = 1;
    // The dot's share of its cell for the cell's mean brightness; without
    // one, (255 - b) / 255.
    std::function<double(double)> areaOf;
};

// The most vertices of a round dot (GDSII holds 8190).
inline constexpr int32_t kMaxDotVertices = 4096;

// Takes the picture's rows from the top and writes each cell row's dots to
// the sink (WriteFinePolygon, counter-clockwise) as soon as its last pixel
// row has come, left to right. Memory: a few numbers per column.
class HalftoneDots {
  public:
    // Throws std::invalid_argument for a cell edge below 1 or units below 1.
    HalftoneDots(int32_t width, int32_t height, HalftoneOptions options, GeometrySink& sink);

    // The next row's values (width bytes). Throws std::out_of_range past the
    // last row.
    void AddRow(const uint8_t* values);

  private:
    void WriteCellRow();
    // One cell: half-columns [a, b) of the cell row, its mean brightness.
    void WriteDot(int64_t a, int64_t b, double mean);

    int32_t width_;
    int32_t height_;
    HalftoneOptions options_;
    GeometrySink& sink_;
    std::vector<uint64_t> columnSums_;  // the cell row's values, per column
    std::vector<uint64_t> prefix_;      // sums of the columns before each
    int32_t row_ = 0;                   // the next raster row
    int32_t cellRow_ = 0;               // the cell row being filled
    int32_t rowsInCell_ = 0;
    double carry_ = 0;  // area (units²) the dots so far fell short by
    std::vector<FinePoint> points_;
    // The last round dot's regular polygon of circumradius 1: its number of
    // vertices, their cosines and sines, its area.
    int32_t unitVertices_ = 0;
    std::vector<std::pair<double, double>> unit_;
    double unitArea_ = 0;
};

}  // namespace pixoran
