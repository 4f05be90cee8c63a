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
//
// Design rules (minWidth or minSpace above 0, in fine units) change this so
// that the merged dots have no width under minWidth and no space under
// minSpace (a rule of 0 counts as 1 unit: nothing touches at a corner).
// Cell edges are then whole units (half-column h at floor(h * unitsX / 2))
// so that filled cells abut. In each cell, for the target t (its share of
// the cell plus what earlier cells carried):
// - a cell narrower or lower than minWidth gets nothing;
// - a cell too small for a dot minWidth wide with minSpace to every edge is
//   filled when t is at least half its area, else gets nothing;
// - otherwise the dot of area t is written when it is at least minWidth wide
//   and keeps minSpace to its cell's edges; a narrower one is not written;
//   one that would come closer than minSpace fills the whole cell (a
//   square, whatever the dot's shape). A round dot's width is what a
//   Euclidean width check finds, which pairs edges facing at under 90
//   degrees: the chord of a quarter turn, taken as the diameter × sin(45°
//   less half an edge's arc and the most snapping turns an edge by), less
//   1.5 units, about 0.6 of the diameter;
// - on the square grid, two filled cells never meet at a corner alone: a
//   cell that would be filled so, against the cells decided before it (a
//   cell not yet decided counts as not filled), becomes the largest dot that
//   keeps minSpace, or nothing when that is narrower than minWidth.
// Whatever a rule or the snapping takes or gives is carried to the next cell
// in serpentine order: left to right on the first cell row, right to left on
// the next, and so on, so that every region keeps its mean area. Runs of
// filled cells in a cell row are written as one rectangle. On the hex grid
// neighbours in adjacent rows overlap by half a cell, so the cells must be
// at least twice the larger rule for the necks and gaps between them; the
// constructor refuses smaller ones.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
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
    // Design rules in fine units: the least width and space of the merged
    // dots; 0 and 0 for none.
    int64_t minWidth = 0;
    int64_t minSpace = 0;
    // Each distinct dot (the same points after snapping, wherever it stands)
    // defined once as a cell of the sink and placed by reference, runs of
    // equal dots at one step along a cell row in one placement; filled cells
    // and their rectangles stay boxes.
    bool byReference = false;
};

// The most vertices of a round dot (GDSII holds 8190).
inline constexpr int32_t kMaxDotVertices = 4096;

// Takes the picture's rows from the top and writes each cell row's dots to
// the sink (WriteFinePolygon, counter-clockwise; boxes by WriteFineBox) as
// soon as its last pixel row has come, left to right; by reference, the
// dots as DefineFineCell and PlaceFineCell. Memory: a few numbers per
// column, and by reference the distinct dots' points.
class HalftoneDots {
  public:
    // Throws std::invalid_argument for a cell edge below 1, units below 1,
    // negative rules, or design rules with cells (cellPx × units, the
    // shorter side) below twice the larger rule.
    HalftoneDots(int32_t width, int32_t height, HalftoneOptions options, GeometrySink& sink);

    // The next row's values (width bytes). Throws std::out_of_range past the
    // last row.
    void AddRow(const uint8_t* values);

  private:
    // A dot's points (counter-clockwise) to the sink: a box when they are
    // one, else a polygon; nothing when there are none. By reference, a dot
    // (not a filled cell) is placed instead.
    void Emit(const FinePoint* points, size_t count, bool dot);
    // The dot by reference: its cell, defined when new, joins the run of
    // placements in hand or starts the next.
    void Place(const FinePoint* points, size_t count);
    void FlushRun();
    void WriteCellRow();
    // One cell: half-columns [a, b) of the cell row, its mean brightness.
    void WriteDot(int64_t a, int64_t b, double mean);
    // The cell row under design rules: cells decided in serpentine order,
    // written left to right.
    void WriteRuledCellRow();
    // A round dot of area `target` (or of circumradius `radius` when above
    // 0) centred at (cx, cy), appended to ruledPoints_ unclamped; returns
    // its circumradius.
    double RoundDot(double cx, double cy, double target, double radius);
    void UseUnitPolygon(int32_t n);
    bool Ruled() const { return options_.minWidth > 0 || options_.minSpace > 0; }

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
    // The regular polygons of circumradius 1 made so far, by number of
    // vertices: their cosines and sines, their area; and the last round
    // dot's.
    struct UnitPolygon {
        std::vector<std::pair<double, double>> vertices;
        double area = 0;
    };
    std::vector<UnitPolygon> unitPolygons_;
    int32_t unitVertices_ = 0;
    const std::vector<std::pair<double, double>>* unit_ = nullptr;
    double unitArea_ = 0;

    // Under design rules: the cells of the row in hand, whether each cell of
    // the last and this cell row is filled (square grid), the dots' points,
    // and the area carried along the serpentine.
    struct RuledCell {
        int64_t a = 0;
        int64_t b = 0;
        double mean = 0;
        bool filled = false;
        size_t first = 0;  // the dot's points in ruledPoints_
        size_t count = 0;
    };
    std::vector<RuledCell> cells_;
    std::vector<uint8_t> lastFilled_;
    std::vector<FinePoint> ruledPoints_;
    double ruledCarry_ = 0;

    // By reference: the distinct dots' points relative to their lower-left
    // corner and their cells' numbers, and the run of placements in hand.
    struct PointsHash {
        size_t operator()(const std::vector<FinePoint>& points) const;
    };
    std::unordered_map<std::vector<FinePoint>, int32_t, PointsHash> dotCells_;
    std::vector<FinePoint> relative_;
    struct Run {
        int32_t cell = -1;
        int64_t x = 0, y = 0, step = 0;
        int32_t count = 0;
    };
    Run run_;
};

}  // namespace pixoran
