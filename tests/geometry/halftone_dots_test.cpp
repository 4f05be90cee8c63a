#include "pixoran/geometry/halftone_dots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace pixoran {
namespace {

struct Dot {
    std::vector<FinePoint> points;
    // Twice the area, and the bounding box.
    int64_t TwiceArea() const {
        int64_t twice = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const FinePoint& p = points[i];
            const FinePoint& q = points[(i + 1) % points.size()];
            twice += p.x * q.y - q.x * p.y;
        }
        return twice;
    }
    int64_t Left() const { return Min(&FinePoint::x); }
    int64_t Right() const { return Max(&FinePoint::x); }
    int64_t Bottom() const { return Min(&FinePoint::y); }
    int64_t Top() const { return Max(&FinePoint::y); }

  private:
    int64_t Min(int64_t FinePoint::*axis) const {
        int64_t least = points[0].*axis;
        for (const FinePoint& p : points) least = std::min(least, p.*axis);
        return least;
    }
    int64_t Max(int64_t FinePoint::*axis) const {
        int64_t most = points[0].*axis;
        for (const FinePoint& p : points) most = std::max(most, p.*axis);
        return most;
    }
};

class DotCollector final : public GeometrySink {
  public:
    void WriteBox(int32_t, int32_t, int32_t, int32_t) override { ADD_FAILURE() << "a box"; }
    void WritePolygon(const GridPoint*, int32_t) override { ADD_FAILURE() << "a grid polygon"; }
    void WriteFinePolygon(const FinePoint* points, int32_t count) override {
        dots.push_back(Dot{std::vector<FinePoint>(points, points + count)});
    }
    std::vector<Dot> dots;
};

// The dots of a picture of one value throughout.
std::vector<Dot> FlatDots(int32_t width, int32_t height, uint8_t value, HalftoneOptions options) {
    DotCollector sink;
    HalftoneDots dots(width, height, std::move(options), sink);
    const std::vector<uint8_t> row(static_cast<size_t>(width), value);
    for (int32_t y = 0; y < height; ++y) dots.AddRow(row.data());
    return sink.dots;
}

HalftoneOptions Options(int32_t cell, DotShape dot, HalftoneGrid grid, int64_t units) {
    HalftoneOptions options;
    options.cellPx = cell;
    options.dot = dot;
    options.grid = grid;
    options.unitsX = options.unitsY = units;
    return options;
}

// Cells tile from the top-left; the cut ones at the right and bottom edges
// are the parts inside, and on the hex grid the second row of cells starts
// half a cell to the right, its half cell at the left a cell of its own.
// Each dot is centred in its cell (within half a unit) and never leaves it.
TEST(HalftoneDotsTest, CellsAndCentres) {
    const struct {
        HalftoneGrid grid;
        int32_t cell;
        // Cell bounds in pixels: x from, x to, y from the bottom, y to.
        std::vector<std::array<double, 4>> cells;
    } cases[] = {
        {HalftoneGrid::Square, 4, {{0, 4, 3, 7}, {4, 7, 3, 7}, {0, 4, 0, 3}, {4, 7, 0, 3}}},
        {HalftoneGrid::Hex,
         4,
         {{0, 4, 3, 7}, {4, 7, 3, 7}, {0, 2, 0, 3}, {2, 6, 0, 3}, {6, 7, 0, 3}}},
        {HalftoneGrid::Hex,
         3,
         {{0, 3, 4, 7},
          {3, 6, 4, 7},
          {6, 7, 4, 7},
          {0, 1.5, 1, 4},
          {1.5, 4.5, 1, 4},
          {4.5, 7, 1, 4},
          {0, 3, 0, 1},
          {3, 6, 0, 1},
          {6, 7, 0, 1}}},
    };
    constexpr int64_t kUnits = 100;
    for (const auto& c : cases)
        for (DotShape shape : {DotShape::Square, DotShape::Circle}) {
            // Value 200: a share of 55 / 255, small enough for a round dot in
            // every cell but the one-pixel strips.
            const std::vector<Dot> dots =
                FlatDots(7, 7, 200, Options(c.cell, shape, c.grid, kUnits));
            ASSERT_EQ(dots.size(), c.cells.size()) << c.cell;
            for (size_t i = 0; i < dots.size(); ++i) {
                const auto [x0, x1, y0, y1] = c.cells[i];
                const Dot& dot = dots[i];
                EXPECT_GE(dot.Left(), x0 * kUnits) << i;
                EXPECT_LE(dot.Right(), x1 * kUnits) << i;
                EXPECT_GE(dot.Bottom(), y0 * kUnits) << i;
                EXPECT_LE(dot.Top(), y1 * kUnits) << i;
                EXPECT_NEAR(dot.Left() + dot.Right(), (x0 + x1) * kUnits, 1.0) << i;
                EXPECT_NEAR(dot.Bottom() + dot.Top(), (y0 + y1) * kUnits, 1.0) << i;
                EXPECT_GT(dot.TwiceArea(), 0) << i;  // counter-clockwise
            }
        }
}

// A round dot keeps within one unit of the circle of its area, has that
// area, and one that would not fit its cell fills the cell.
TEST(HalftoneDotsTest, RoundDotsFollowTheirCircle) {
    constexpr int64_t kUnits = 1000;
    for (const uint8_t value : {250, 200, 128, 60, 56}) {
        const double share = (255.0 - value) / 255;
        const std::vector<Dot> dots =
            FlatDots(1, 1, value, Options(1, DotShape::Circle, HalftoneGrid::Square, kUnits));
        ASSERT_EQ(dots.size(), 1u);
        const Dot& dot = dots[0];
        const double area = static_cast<double>(dot.TwiceArea()) / 2;
        const double radius = std::sqrt(share * kUnits * kUnits / std::numbers::pi);
        EXPECT_NEAR(area, share * kUnits * kUnits, 0.002 * kUnits * kUnits) << int(value);
        for (size_t i = 0; i < dot.points.size(); ++i) {
            const FinePoint& p = dot.points[i];
            const FinePoint& q = dot.points[(i + 1) % dot.points.size()];
            // Each vertex and each edge's middle within a unit of the circle.
            for (const auto& [x, y] :
                 {std::pair<double, double>(p.x, p.y),
                  std::pair<double, double>((p.x + q.x) / 2.0, (p.y + q.y) / 2.0)})
                EXPECT_NEAR(std::hypot(x - 500, y - 500), radius, 1.0) << int(value);
        }
    }
    // The whole share is no circle that fits its cell: the cell is filled.
    const std::vector<Dot> dots =
        FlatDots(1, 1, 0, Options(1, DotShape::Circle, HalftoneGrid::Square, kUnits));
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].TwiceArea(), 2 * kUnits * kUnits);
}

// Snapping is carried along the row: a row of small dots keeps its total
// area to within one dot's rounding.
TEST(HalftoneDotsTest, RowsKeepTheirArea) {
    for (DotShape shape : {DotShape::Square, DotShape::Circle})
        for (const uint8_t value : {254, 250, 180}) {
            const std::vector<Dot> dots =
                FlatDots(300, 1, value, Options(1, shape, HalftoneGrid::Square, 20));
            int64_t twice = 0;
            for (const Dot& dot : dots) twice += dot.TwiceArea();
            const double wanted = 300 * 400 * (255.0 - value) / 255;
            EXPECT_NEAR(static_cast<double>(twice) / 2, wanted, 20) << int(value);
        }
}

TEST(HalftoneDotsTest, CurveAndExtremes) {
    HalftoneOptions options = Options(2, DotShape::Square, HalftoneGrid::Square, 10);
    options.areaOf = [](double b) { return b / 255; };  // brighter, larger
    const std::vector<Dot> bright = FlatDots(4, 2, 255, options);
    ASSERT_EQ(bright.size(), 2u);
    EXPECT_EQ(bright[0].TwiceArea(), 2 * 400);
    EXPECT_TRUE(FlatDots(4, 2, 0, options).empty());
    EXPECT_TRUE(
        FlatDots(4, 2, 255, Options(2, DotShape::Square, HalftoneGrid::Square, 10)).empty());
    EXPECT_THROW(HalftoneDots(1, 1, Options(0, DotShape::Square, HalftoneGrid::Square, 1),
                              *std::make_unique<DotCollector>()),
                 std::invalid_argument);
}

HalftoneOptions Ruled(DotShape dot, HalftoneGrid grid, int64_t minWidth, int64_t minSpace) {
    HalftoneOptions options = Options(1, dot, grid, 1000);
    options.minWidth = minWidth;
    options.minSpace = minSpace;
    return options;
}

// Under design rules the area a rule takes or gives goes on along the
// serpentine, so a flat picture keeps its whole area to within about one
// cell, whether its dots are too small to write (250), mostly fill their
// cells and meet at corners (120, 60) or fill them all (0).
TEST(HalftoneDotsTest, RulesKeepTheArea) {
    for (DotShape shape : {DotShape::Square, DotShape::Circle})
        for (HalftoneGrid grid : {HalftoneGrid::Square, HalftoneGrid::Hex})
            for (const uint8_t value : {254, 250, 200, 120, 60, 0}) {
                const std::vector<Dot> dots = FlatDots(37, 23, value, Ruled(shape, grid, 150, 150));
                int64_t twice = 0;
                for (const Dot& dot : dots) twice += dot.TwiceArea();
                const double wanted = 37 * 23 * 1e6 * (255.0 - value) / 255;
                EXPECT_NEAR(static_cast<double>(twice) / 2, wanted, 1e6)
                    << int(value) << (shape == DotShape::Circle ? " circle" : " square")
                    << (grid == HalftoneGrid::Hex ? " hex" : "");
            }
}

// Two dark cells on a diagonal: the first fills its cell; the second would
// meet it at a corner alone, so it becomes the largest dot that keeps the
// space, 700 units square, and what it could not take fills the cell below
// the first, the next along the serpentine (right to left on the second
// row). Filled cells side by side are one rectangle.
TEST(HalftoneDotsTest, FilledCellsNeverMeetAtACornerAlone) {
    DotCollector sink;
    HalftoneDots dots(3, 2, Ruled(DotShape::Square, HalftoneGrid::Square, 150, 150), sink);
    const uint8_t top[3] = {0, 0, 255};
    const uint8_t bottom[3] = {255, 255, 0};
    dots.AddRow(top);
    dots.AddRow(bottom);
    const auto box = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        return std::vector<FinePoint>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    };
    ASSERT_EQ(sink.dots.size(), 3u);
    EXPECT_EQ(sink.dots[0].points, box(0, 1000, 2000, 2000));
    EXPECT_EQ(sink.dots[1].points, box(1000, 0, 2000, 1000));
    EXPECT_EQ(sink.dots[2].points, box(2150, 150, 2850, 850));
}

// Rules leave the dots' areas as they are where no dot breaks them; cells
// below twice the larger rule are refused.
TEST(HalftoneDotsTest, RulesAndTheirCells) {
    const auto twice = [](const std::vector<Dot>& dots) {
        std::vector<int64_t> areas;
        for (const Dot& dot : dots) areas.push_back(dot.TwiceArea());
        return areas;
    };
    // Value 128: dots of 0.498 of the cell, 706 units square, leave 147.
    EXPECT_EQ(twice(FlatDots(4, 1, 128, Ruled(DotShape::Square, HalftoneGrid::Square, 100, 140))),
              twice(FlatDots(4, 1, 128, Options(1, DotShape::Square, HalftoneGrid::Square, 1000))));
    DotCollector sink;
    EXPECT_THROW(HalftoneDots(2, 2, Ruled(DotShape::Square, HalftoneGrid::Square, 501, 10), sink),
                 std::invalid_argument);
    EXPECT_THROW(HalftoneDots(2, 2, Ruled(DotShape::Circle, HalftoneGrid::Hex, 10, 501), sink),
                 std::invalid_argument);
    EXPECT_NO_THROW(HalftoneDots(2, 2, Ruled(DotShape::Circle, HalftoneGrid::Hex, 500, 500), sink));
}

}  // namespace
}  // namespace pixoran
