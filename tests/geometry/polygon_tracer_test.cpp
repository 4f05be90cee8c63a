// The tracer's rules and its worked examples, for both forms of the tracer,
// and the export in polygon mode down to the bytes of the file.
#include "pixoran/geometry/polygon_tracer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "export_helpers.h"
#include "geometry/polygon_tracer_records.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/writers/export_run.h"
#include "polygon_tracer_rules.h"

namespace pixoran {
namespace {

using testing::Box;
using testing::Mask;
using testing::ParseRecords;
using testing::Polygon;
using testing::Record;
using testing::TraceText;

using Points = std::vector<GridPoint>;

// Lists are compared as text, so a failed check prints both sides as coordinates. Two texts match
// only when the lists hold the same points in the same order.
std::string ToString(const Points& points) {
    std::string text;
    for (const GridPoint& p : points)
        text += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
    return text;
}

// ---------------------------------------------------------------------------
// Worked examples: one picture, one budget, the exact records in order.

struct Example {
    // Becomes the first half of the generated test name, so it must be unique in the table and
    // hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    Mask mask;
    // Limits the points of one polygon, counted in unit steps before collinear ones are merged. A
    // run of n cells has 2n + 2 such points, and the count must stay below the budget: with 200 a
    // row stops at 98 cells (198 points), since 99 would make 200; with 201 it reaches 99 cells.
    int32_t budget;
    // Compared in order, so the sequence of records and the starting point of each polygon are
    // part of the expectation, not just the area covered.
    std::vector<Record> records;
};

Mask Row(int32_t length) { return Mask::Full(length, 1); }

// Each record starts at the lower-left corner of the lowest, then leftmost, cell still set:
// CornerTouch gives (1, 0) before (0, 1). Rectangles taller than one row keep a fifth point at (0,
// 1), because merging does not look across the join of last and first point. Full60x60 shows a cut
// by the budget: the first outline measures 60 + 39 + 1 + 1 + 59 + 38 = 198 unit steps, and the
// second polygon takes up the same jagged edge.
std::vector<Example> Examples() {
    return {
        {"OnePixel", Mask::Full(1, 1), 200, {Box(0, 0, 1, 1)}},
        {"NoFeature", Mask(4, 3), 200, {}},
        {"RunOfTwo", Mask::FromRows({"##"}), 200, {Box(0, 0, 2, 1)}},
        {"RunOfThreeUnderEmptyRow", Mask::FromRows({"...", "###"}), 200, {Box(0, 0, 3, 1)}},
        {"TwoStacked",
         Mask::FromRows({"#", "#"}),
         200,
         {Polygon({{0, 0}, {1, 0}, {1, 2}, {0, 2}, {0, 1}})}},
        {"Full3x3", Mask::Full(3, 3), 200, {Polygon({{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 1}})}},
        {"SevenPointL",
         Mask::FromRows({"#.", "##"}),
         200,
         {Polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}})}},
        {"SixPointL",
         Mask::FromRows({".#", "##"}),
         200,
         {Polygon({{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 1}, {0, 1}})}},
        {"CornerTouch", Mask::FromRows({"#.", ".#"}), 200, {Box(1, 0, 2, 1), Box(0, 1, 1, 2)}},
        {"ZStep",
         Mask::FromRows({"##.", ".##"}),
         200,
         {Polygon({{1, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {0, 2}, {0, 1}, {1, 1}})}},
        {"RingWithSlit",
         Mask::FromRows({"###", "#.#", "###"}),
         200,
         {Polygon(
             {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {0, 1}})}},
        {"RingAroundPixel",
         Mask::FromRows({"#####", "#...#", "#.#.#", "#...#", "#####"}),
         200,
         {Polygon({{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 1}, {1, 1}, {1, 4}, {4, 4}, {4, 1}, {0, 1}}),
          Box(2, 2, 3, 3)}},
        {"Row100", Row(100), 200, {Box(0, 0, 98, 1), Box(98, 0, 100, 1)}},
        {"Row99", Row(99), 200, {Box(0, 0, 98, 1), Box(98, 0, 99, 1)}},
        {"Row98", Row(98), 200, {Box(0, 0, 98, 1)}},
        {"Row100OddBudget", Row(100), 201, {Box(0, 0, 99, 1), Box(99, 0, 100, 1)}},
        {"Full100x3",
         Mask::Full(100, 3),
         200,
         {Box(0, 0, 98, 1),
          Polygon({{98, 0}, {100, 0}, {100, 3}, {4, 3}, {4, 2}, {5, 2}, {5, 1}, {98, 1}}),
          Polygon({{0, 1}, {5, 1}, {5, 2}, {4, 2}, {4, 3}, {0, 3}, {0, 2}})}},
        {"Full60x60",
         Mask::Full(60, 60),
         200,
         {Polygon({{0, 0}, {60, 0}, {60, 39}, {59, 39}, {59, 38}, {0, 38}, {0, 1}}),
          Polygon({{0, 38}, {59, 38}, {59, 39}, {60, 39}, {60, 60}, {0, 60}, {0, 39}})}},
        {"Full10x20",
         Mask::Full(10, 20),
         200,
         {Polygon({{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 1}})}},
        {"RowWithPixelAboveLeft",
         Mask::FromRows({"#..", "###"}),
         200,
         {Polygon({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}})}},
        {"RowWithPixelAboveRight",
         Mask::FromRows({"..#", "###"}),
         200,
         {Polygon({{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {0, 1}})}},
    };
}

// Pairs a tracer function with the label that ends its test names. Both functions share one
// signature, so TraceText can run either without knowing which.
struct TracerForm {
    const char* name;
    testing::Tracer trace;
};
// Both forms are held to the same table of records, so a change to the output of one must be made
// in the other as well.
const TracerForm kForms[] = {{"Fast", &TracePolygons}, {"Reference", &TracePolygonsReference}};

class TracerExamples : public ::testing::TestWithParam<std::tuple<Example, TracerForm>> {};

TEST_P(TracerExamples, GivesExactRecordsAndClearsTheMask) {
    const auto& [example, form] = GetParam();
    Mask after;
    std::vector<int32_t> rows;
    // TraceText works on a copy, so the example's own mask stays intact for comparison and what
    // the tracer left behind arrives in `after`.
    const std::string text = TraceText(form.trace, example.mask, example.budget, &after, &rows);
    EXPECT_EQ(ParseRecords(text), example.records) << text;
    // Cells are cleared as they are absorbed. One left set here was never put into a record, and
    // the printed mask shows where it lies.
    EXPECT_TRUE(after.Empty()) << after.ToString();
    // Every mask row reported once, bottom row first.
    std::vector<int32_t> expectedRows(static_cast<size_t>(example.mask.height));
    // The expected rows depend on the height alone: NoFeature, a blank mask of three rows, must
    // still report 0, 1, 2.
    std::iota(expectedRows.begin(), expectedRows.end(), 0);
    EXPECT_EQ(rows, expectedRows);
}

// Combine forms the full product, so every picture runs once with each tracer.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, TracerExamples,
                         ::testing::Combine(::testing::ValuesIn(Examples()),
                                            ::testing::ValuesIn(kForms)),
                         [](const auto& info) {
                             // Gives names such as Full3x3_Fast and Full3x3_Reference, which tell
                             // at once which form failed.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// The record bytes of the smallest cases, through the writer's formats.
TEST(TracePolygons, WritesBoxAndPolygonRecordBytes) {
    // Drops the header, whose text the export cases check, and keeps everything from the layer
    // command on. If that command is absent, substr throws and the test fails.
    const auto records = [](const Mask& mask) {
        const std::string text = TraceText(&TracePolygons, mask, 200);
        return text.substr(text.find("L L1;"));
    };
    // A box is written as length, width and centre. With 100 units per cell, the single cell spans
    // 0 to 100 both ways, so its centre is 50 50.
    EXPECT_EQ(records(Mask::Full(1, 1)), "L L1;B 100 100 50 50;\r\nE\r\n");
    // Five points, with the line break after the fourth and a leading space before the fifth. The
    // breaks are part of the expected bytes.
    EXPECT_EQ(records(Mask::FromRows({"#", "#"})),
              "L L1;P 0 0 100 0 100 200 0 200\r\n 0 100;\r\nE\r\n");
}

// ---------------------------------------------------------------------------
// The rules one call at a time.

// Runs the cycles of one polygon by hand and reports the cell each absorbed.
TEST(Rules, Full3x3AbsorbsCellsInTheDocumentedOrder) {
    Mask mask = Mask::Full(3, 3);
    // InsertStep writes through a bare pointer and cannot enlarge the vector, so the slots for
    // later points must exist before the loop starts.
    Points points(201);
    // The outline of the first cell, counter-clockwise from its lower-left corner. The order
    // matters, because the rules look at neighbouring points in the list.
    points[0] = {0, 0}, points[1] = {1, 0}, points[2] = {1, 1}, points[3] = {0, 1};
    int32_t count = 4;
    // The starting cell is already inside the outline. Left set, it would be taken a second time
    // from one of its own edges.
    mask.At(0, 0) = 0;
    std::vector<std::pair<std::string, GridPoint>> absorbed;
    for (;;) {
        const Mask before = mask;
        std::string rule = "FillNotch";
        // FillNotch goes first and GrowEdge runs only when there is no notch. That is why (1, 1)
        // and (0, 1) follow (2, 1) here, ahead of (2, 2). The loop ends once neither rule finds a
        // cell.
        if (!FillNotch(points.data(), count, mask.cells.data(), 3, 3)) {
            rule = "GrowEdge";
            if (!GrowEdge(points.data(), count, mask.cells.data(), 3, 3)) break;
        }
        // The rules report only success, so the absorbed cell is found by comparing the mask with
        // its state before the cycle.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
                if (before.At(x, y) != mask.At(x, y)) absorbed.push_back({rule, GridPoint{x, y}});
        // Run after each cycle, so the next one starts from a compacted list.
        RemoveDuplicates(points.data(), count);
    }
    // Eight entries, as the ninth cell was the start. The four GrowEdge steps add two points each
    // and the FillNotch steps add none, so the count goes from 4 to 12.
    const std::vector<std::pair<std::string, GridPoint>> expected = {
        {"GrowEdge", {1, 0}},  {"GrowEdge", {2, 0}}, {"GrowEdge", {2, 1}},  {"FillNotch", {1, 1}},
        {"FillNotch", {0, 1}}, {"GrowEdge", {2, 2}}, {"FillNotch", {1, 2}}, {"FillNotch", {0, 2}}};
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // length.
    ASSERT_EQ(absorbed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(absorbed[i].first, expected[i].first) << "cycle " << i;
        EXPECT_EQ(absorbed[i].second, expected[i].second) << "cycle " << i;
    }
    // Unit steps all round the square before merging.
    points.resize(static_cast<size_t>(count));
    EXPECT_EQ(ToString(points), ToString({{0, 0},
                                          {1, 0},
                                          {2, 0},
                                          {3, 0},
                                          {3, 1},
                                          {3, 2},
                                          {3, 3},
                                          {2, 3},
                                          {1, 3},
                                          {0, 3},
                                          {0, 2},
                                          {0, 1}}));
}

TEST(Rules, GrowEdgeTestsTheUpperOrRightSideFirstAndStaysInTheGrid) {
    // A lone edge from (1, 1) to (2, 1) in a 3 × 3 mask with cells above and
    // below it: the cell above wins; with it gone the one below is taken.
    Mask mask = Mask::FromRows({"...", ".#.", ".#."});
    // The first two points are the list. The others are spare slots for the pair that GrowEdge
    // inserts.
    Points points = {{1, 1}, {2, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    int32_t count = 2;
    ASSERT_TRUE(GrowEdge(points.data(), count, mask.cells.data(), 3, 3));
    // One growth adds two points: the edge is replaced by a detour around the absorbed cell, up to
    // (1, 2), across to (2, 2) and down again.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ToString({points.begin(), points.begin() + 4}),
              ToString({{1, 1}, {1, 2}, {2, 2}, {2, 1}}));
    EXPECT_EQ(mask.At(1, 1), 0);
    // One call absorbs a single cell, so the lower one stays set although it also touches the
    // edge.
    EXPECT_EQ(mask.At(1, 0), 1);

    // Edges on the border of the grid look only inward; a diagonal or a
    // zero-length edge is passed over.
    Mask full = Mask::Full(2, 2);
    // The six points in use give a right border edge, a diagonal, a top border edge and a
    // zero-length edge; the last two entries are spare. A zero-length edge mistaken for a unit
    // edge from (1, 2) to (2, 2) would take cell (1, 1) below it, which is why that cell stays
    // set.
    Points border = {{2, 0}, {2, 1}, {0, 2}, {1, 2}, {1, 2}, {1, 2}, {0, 0}, {0, 0}};
    int32_t borderCount = 6;
    full.At(1, 0) = 0;  // the inner side of the right edge
    full.At(0, 1) = 0;  // the inner side of the top edge
    full.At(0, 0) = 0;
    // Only the zero-length and diagonal edges and the two border edges exist;
    // cell (1, 1) sits beside none of them, so nothing grows.
    EXPECT_FALSE(GrowEdge(border.data(), borderCount, full.cells.data(), 2, 2));
    EXPECT_EQ(borderCount, 6);
    EXPECT_EQ(full.At(1, 1), 1);
}

TEST(Rules, FillNotchTakesTheReflexCornerAndNeverTheSeam) {
    // The L of cells (0, 0), (1, 0), (0, 1) with cell (1, 1) set: the reflex
    // corner (1, 1) cups it and moves to (2, 2).
    Mask mask = Mask::FromRows({".#", ".."});
    // The cells of the L are already absorbed, so they are clear in the mask. The corner's
    // neighbours are (2, 1) and (1, 2), and the opposite corner of the cell is (2 + 1 - 1, 1 + 2 -
    // 1) = (2, 2).
    Points points = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}};
    int32_t count = 7;
    ASSERT_TRUE(FillNotch(points.data(), count, mask.cells.data(), 2, 2));
    // Filling a notch moves a point instead of inserting one, so unlike growing it uses up none of
    // the budget.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(ToString(points), ToString({{0, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}));
    EXPECT_TRUE(mask.Empty());

    // Only the triple across the seam, (0, 2), (1, 1), (2, 1), spans the set
    // cell (0, 1): it is never examined.
    Mask seam = Mask::FromRows({"...", "#..", "..."});
    Points open = {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {0, 2}};
    int32_t openCount = 5;
    // A false return leaves the cell set for GrowEdge, which the tracing cycle tries next.
    EXPECT_FALSE(FillNotch(open.data(), openCount, seam.cells.data(), 3, 3));
    EXPECT_EQ(seam.At(0, 1), 1);
}

TEST(Rules, InsertStepShiftsTheTail) {
    Points points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {9, 9}, {9, 9}};
    int32_t count = 4;
    // The new pair goes in after index 1, so the points at 2 and 3 move to 4 and 5, over the two
    // (9, 9) spare slots.
    InsertStep(points.data(), count, 1, {2, 0}, {2, 1});
    EXPECT_EQ(count, 6);
    EXPECT_EQ(ToString(points), ToString({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}));
    // After the last point: nothing to shift.
    points.resize(8);
    // The resize supplied the two slots needed, and 5 is the last index while the count is 6.
    InsertStep(points.data(), count, 5, {7, 7}, {8, 8});
    EXPECT_EQ(ToString(points),
              ToString({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {7, 7}, {8, 8}}));
}

// Serves both list suites. `in` and `out` are closed outlines whose last point joins the first,
// without repeating it unless the case is about that.
struct ListCase {
    const char* name;
    Points in;
    Points out;
};

class RemoveDuplicatesCases : public ::testing::TestWithParam<ListCase> {};

TEST_P(RemoveDuplicatesCases, Compacts) {
    Points points = GetParam().in;
    // Passed by reference: the function compacts the points in place and lowers the count, and the
    // resize then cuts off the stale tail before comparing.
    int32_t count = static_cast<int32_t>(points.size());
    RemoveDuplicates(points.data(), count);
    points.resize(static_cast<size_t>(count));
    EXPECT_EQ(ToString(points), ToString(GetParam().out));
}

// The result of a removal is not looked at again: in SpikeMadeByRemovalStays dropping one (2, 0)
// leaves (1, 0), (2, 0), (1, 0), and that spike survives. A plain Spike loses its tip and one of
// the two equal points beside it. FarApartStay holds (0, 1) twice, five places apart; both are
// needed, as they form the slit that joins a ring's hole to its outside.
INSTANTIATE_TEST_SUITE_P(
    Lists, RemoveDuplicatesCases,
    ::testing::Values(
        ListCase{"Clean", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        ListCase{
            "Repeat", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        ListCase{"ThreeInARowLeaveTwo",
                 {{0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}},
                 {{0, 0}, {1, 0}, {1, 0}, {1, 1}}},
        ListCase{"Spike",
                 {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {1, 1}, {0, 1}},
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        ListCase{"FarApartStay",
                 {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {0, 1}},
                 {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {0, 1}}},
        ListCase{"LastEqualsFirst",
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        ListCase{"SpikeAtSeam",
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0, 5}},
                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        ListCase{"SpikeMadeByRemovalStays",
                 {{0, 0}, {1, 0}, {2, 0}, {2, 0}, {1, 0}, {1, 1}},
                 {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

class MergeCollinearCases : public ::testing::TestWithParam<ListCase> {};

TEST_P(MergeCollinearCases, Merges) {
    Points points = GetParam().in;
    int32_t count = static_cast<int32_t>(points.size());
    MergeCollinear(points.data(), count);
    points.resize(static_cast<size_t>(count));
    EXPECT_EQ(ToString(points), ToString(GetParam().out));
}

// Square keeps (0, 1) although it lies between (0, 2) and (0, 0), because it is the last point and
// its run would cross the join. A single row comes down to four corners, and such records appear
// as boxes in the worked examples, while taller rectangles keep five points. In ReversalEndsARun
// (0, 1) is dropped on the way up, but (0, 3) stays because the path turns back there.
INSTANTIATE_TEST_SUITE_P(
    Lists, MergeCollinearCases,
    ::testing::Values(ListCase{"Square",
                               {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}},
                               {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}}},
                      ListCase{"OneRowKeepsFourCorners",
                               {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}},
                               {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
                      ListCase{"OutAndBackStays",
                               {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {1, 1}, {0, 1}},
                               {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
                      ListCase{"ReversalEndsARun",
                               {{0, 0}, {0, 1}, {0, 3}, {0, 2}, {3, 2}},
                               {{0, 0}, {0, 3}, {0, 2}, {3, 2}}},
                      ListCase{"SeamNotLookedAcross",
                               {{0, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {0, 0}},
                               {{0, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The export in polygon mode, to a file.

struct ExportCase {
    // Also goes into the name of the output file, so it must be usable there too.
    const char* name;
    std::vector<std::string> rows;  // raster rows from the top, '#' black
    // One CIF unit is 0.01 micron, so a cell edge is 100 times this value in the file.
    int32_t pixelSizeUm;
    int32_t budget;
    // The whole file, header and CRLF line ends included.
    std::string bytes;
};

class PolygonExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(PolygonExport, WritesGoldenBytes) {
    const ExportCase& c = GetParam();
    // The width comes from the first row, so a case needs at least one row and all its rows must
    // be equally long.
    PreviewRaster preview(static_cast<int32_t>(c.rows[0].size()),
                          static_cast<int32_t>(c.rows.size()));
    // White is background: only the cells painted black below become features.
    preview.Fill(255);
    for (int32_t r = 0; r < preview.Height(); ++r)
        for (int32_t x = 0; x < preview.Width(); ++x)
            if (c.rows[static_cast<size_t>(r)][static_cast<size_t>(x)] == '#')
                preview.SetPixel(x, r, Rgb(0, 0, 0));
    // Fields not set here keep their defaults. Without UsePolygons the export would not be in the
    // mode under test, and the budget takes the place of the tracer's argument in the tests above.
    ConversionSettings settings;
    settings.PixelSizeUm = c.pixelSizeUm;
    settings.MaxPolygonNodes = c.budget;
    settings.UsePolygons = true;
    // The process id and case name keep test processes running at the same time from writing to
    // one another's files.
    const std::string path = ::testing::TempDir() + "polygon_export_" + std::to_string(::getpid()) +
                             "_" + c.name + ".cif";
    std::vector<int32_t> positions;
    ExportCif(preview, settings, path, [&](int32_t position) { positions.push_back(position); });
    // Binary mode, so that the CRLF pairs are compared exactly as stored.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    EXPECT_EQ(bytes, c.bytes);
    // Every position that ExportCif hands to the callback must be below 100, the last one
    // included.
    for (int32_t position : positions) EXPECT_LT(position, 100);
}

const std::string kHeader1 =
    "(CIF written by Lithra Bitmap Import);\r\n(1 CIF unit = 0.01 micron);\r\n"
    "(Each pixel is converted to an area of 1 x 1 microns);\r\n";
// The header states the pixel size, so each size used in the cases needs its own text.
const std::string kHeader10 =
    "(CIF written by Lithra Bitmap Import);\r\n(1 CIF unit = 0.01 micron);\r\n"
    "(Each pixel is converted to an area of 10 x 10 microns);\r\n";

// Raster rows count down from the top while y in the file counts up, so the last row is written at
// y = 0. In Diagonal a cell is 1000 units wide: the two lower cells span x from 1000 to 3000 and y
// from 0 to 1000, giving length 2000, width 1000 and centre 2000 500. The upper left cell has its
// centre at 500 1500. Blank has no records, so the end command directly follows the layer command.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PolygonExport,
    ::testing::Values(
        // A U: one polygon of nine points over two lines, the bottom row first.
        ExportCase{"U",
                   {"#.#", "###"},
                   1,
                   200,
                   kHeader1 + "L L1;P 0 0 300 0 300 200 200 200\r\n 200 100 100 100 100 200 0 200 "
                              "0 100;\r\nE\r\n"},
        // Two rows of one picture, the lower traced first: a box, then the
        // pixel that touches it only at a corner.
        ExportCase{"Diagonal",
                   {"#..", ".##"},
                   10,
                   200,
                   kHeader10 + "L L1;B 2000 1000 2000 500;\r\nB 1000 1000 500 1500;\r\nE\r\n"},
        ExportCase{"Blank", {"...", "..."}, 1, 200, kHeader1 + "L L1;E\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pixoran
