// The outline tracer: worked examples down to the points, the cut into pieces
// at the vertex limit, and generated masks read back and rasterised again.
#include "pixoran/geometry/outline_tracer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "geometry/outline_checks.h"
#include "geometry/polygon_tracer_records.h"
#include "test_util.h"

namespace pixoran {
namespace {

using testing::Box;
using testing::Mask;
using testing::ParseRecords;
using testing::Polygon;
using testing::Record;
using testing::TraceText;

std::vector<Record> Outlines(const Mask& mask, int32_t limit, Mask* after = nullptr,
                             std::vector<int32_t>* rows = nullptr) {
    return ParseRecords(TraceText(TraceOutlines, mask, limit, after, rows));
}

// Everything every output must keep: exact cover, shapes, the limit, the order
// of groups, the mask left empty and every row reported once from the top.
void CheckOutlines(const Mask& mask, int32_t limit, const std::vector<Record>& records) {
    EXPECT_TRUE(testing::CoversExactly(records, mask));
    EXPECT_TRUE(testing::WindsExactlyOnce(records, mask));
    int32_t groups = 0;
    const std::vector<int32_t> label = testing::Groups(mask, &groups);
    int32_t lastGroup = -1;
    for (const Record& record : records) {
        EXPECT_TRUE(testing::WellFormed(record));
        if (!record.box) {
            EXPECT_LE(static_cast<int32_t>(record.points.size()), limit) << record;
        }
        const GridPoint first = testing::FirstCell(record);
        ASSERT_TRUE(first.x >= 0 && first.y >= 0 && first.x < mask.width && first.y < mask.height)
            << record;
        const int32_t group = label[static_cast<size_t>(first.y) * mask.width + first.x];
        EXPECT_GE(group, lastGroup) << "groups out of order at " << record;
        lastGroup = group;
    }
}

// ---------------------------------------------------------------------------
// Worked examples.

struct Example {
    const char* name;
    Mask mask;
    int32_t limit;
    std::vector<Record> records;
};

std::vector<Example> Examples() {
    return {
        {"OnePixel", Mask::Full(1, 1), 200, {Box(0, 0, 1, 1)}},
        {"Empty", Mask(4, 3), 200, {}},
        {"Block", Mask::Full(3, 2), 200, {Box(0, 0, 3, 2)}},
        // The cut from the hole's corner (1, 2) goes up to the top edge and
        // meets it between two vertices: (1, 3) comes twice.
        {"Ring",
         Mask::FromRows({"###", "#.#", "###"}),
         200,
         {Polygon(
             {{0, 3}, {0, 0}, {3, 0}, {3, 3}, {1, 3}, {1, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 3}})}},
        {"RingInRing",
         Mask::FromRows(
             {"#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#.....#", "#######"}),
         200,
         {Polygon({{0, 7}, {0, 0}, {7, 0}, {7, 7}, {1, 7}, {1, 6}, {6, 6}, {6, 1}, {1, 1}, {1, 7}}),
          Polygon(
              {{2, 5}, {2, 2}, {5, 2}, {5, 5}, {3, 5}, {3, 4}, {4, 4}, {4, 3}, {3, 3}, {3, 5}})}},
        // Teeth up: one outline with a vertex at every turn.
        {"Comb",
         Mask::FromRows({"#.#.#", "#####"}),
         200,
         {Polygon({{0, 2},
                   {0, 0},
                   {5, 0},
                   {5, 2},
                   {4, 2},
                   {4, 1},
                   {3, 1},
                   {3, 2},
                   {2, 2},
                   {2, 1},
                   {1, 1},
                   {1, 2}})}},
        // Twelve vertices do not fit eight: the teeth end above the back
        // (three boxes), which is a box of its own.
        {"CombAtEight",
         Mask::FromRows({"#.#.#", "#####"}),
         8,
         {Box(0, 1, 1, 2), Box(2, 1, 3, 2), Box(4, 1, 5, 2), Box(0, 0, 5, 1)}},
        // Only a part the next row would take over the limit ends: the arch on
        // the left ends above its third row, while the bar on the right goes
        // on until the foot would join it to the rest, and is one box.
        {"OnlyThePartOverTheLimitEnds",
         Mask::FromRows({"#.#...#", "###...#", "#.#...#", "#######"}),
         8,
         {Polygon({{0, 4}, {0, 2}, {3, 2}, {3, 4}, {2, 4}, {2, 3}, {1, 3}, {1, 4}}),
          Box(6, 1, 7, 4), Box(0, 1, 1, 2), Box(2, 1, 3, 2), Box(0, 0, 7, 1)}},
        {"Checkerboard",
         Mask::FromRows({"#.#", ".#.", "#.#"}),
         200,
         {Box(0, 2, 1, 3), Box(2, 2, 3, 3), Box(1, 1, 2, 2), Box(0, 0, 1, 1), Box(2, 0, 3, 1)}},
        {"TwoGroupsTouchingAtACorner",
         Mask::FromRows({"#.", ".#"}),
         200,
         {Box(0, 1, 1, 2), Box(1, 0, 2, 1)}},
        // The background cell (1, 1) reaches the outside through its corner
        // (1, 2): no hole; the outline passes (1, 2) twice and does not cross.
        {"BackgroundTouchingTheOutsideAtACorner",
         Mask::FromRows({".###", "#.##", "####"}),
         200,
         {Polygon(
             {{1, 3}, {1, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {4, 0}, {4, 3}})}},
        // Two hole cells touching at a corner are one hole; its outline
        // passes (2, 2) twice.
        {"HolePinchedAtACorner",
         Mask::FromRows({"####", "#.##", "##.#", "####"}),
         200,
         {Polygon({{0, 4},
                   {0, 0},
                   {4, 0},
                   {4, 4},
                   {1, 4},
                   {1, 3},
                   {2, 3},
                   {2, 2},
                   {3, 2},
                   {3, 1},
                   {2, 1},
                   {2, 2},
                   {1, 2},
                   {1, 4}})}},
        // The cut from (2, 2) meets the outline where it turns down-left at
        // (2, 3): it costs no vertex, the way down continues the side above.
        {"CutMeetsACornerTurningDown",
         Mask::FromRows({"#.##", "####", "##.#", "####"}),
         200,
         {Polygon({{0, 4},
                   {0, 0},
                   {4, 0},
                   {4, 4},
                   {2, 4},
                   {2, 2},
                   {3, 2},
                   {3, 1},
                   {2, 1},
                   {2, 3},
                   {1, 3},
                   {1, 4}})}},
        // ... and where it turns left-up at (2, 3): again no vertex.
        {"CutMeetsACornerTurningUp",
         Mask::FromRows({"##.#", "####", "##.#", "####"}),
         200,
         {Polygon({{0, 4},
                   {0, 0},
                   {4, 0},
                   {4, 4},
                   {3, 4},
                   {3, 3},
                   {2, 3},
                   {2, 2},
                   {3, 2},
                   {3, 1},
                   {2, 1},
                   {2, 4}})}},
        // The upward cut from (2, 3) would meet the top edge in its middle;
        // the leftward one meets the vertex (1, 3), where the outline turns
        // down into the notch: no vertex added, the hole written from the
        // point after its corner.
        {"LeftCutMeetsAVertex",
         Mask::FromRows({"#####", "#####", ".#.##", "#####", "#####"}),
         200,
         {Polygon({{0, 5},
                   {0, 3},
                   {3, 3},
                   {3, 2},
                   {2, 2},
                   {2, 3},
                   {1, 3},
                   {1, 2},
                   {0, 2},
                   {0, 0},
                   {5, 0},
                   {5, 5}})}},
        // A spiral arm: one outline, no hole.
        {"Spiral",
         Mask::FromRows({"#####", "....#", "###.#", "#...#", "#####"}),
         200,
         {Polygon({{0, 5},
                   {0, 4},
                   {4, 4},
                   {4, 1},
                   {1, 1},
                   {1, 2},
                   {3, 2},
                   {3, 3},
                   {0, 3},
                   {0, 0},
                   {5, 0},
                   {5, 5}})}},
    };
}

class OutlineExampleTest : public ::testing::TestWithParam<Example> {};

TEST_P(OutlineExampleTest, GivesTheWorkedRecords) {
    const Example& example = GetParam();
    Mask after;
    std::vector<int32_t> rows;
    const std::vector<Record> records = Outlines(example.mask, example.limit, &after, &rows);
    EXPECT_EQ(records, example.records) << example.mask.ToString();
    CheckOutlines(example.mask, example.limit, records);
    EXPECT_TRUE(after.Empty());
    std::vector<int32_t> expected;
    for (int32_t y = example.mask.height - 1; y >= 0; --y) expected.push_back(y);
    EXPECT_EQ(rows, expected);
}

INSTANTIATE_TEST_SUITE_P(Worked, OutlineExampleTest, ::testing::ValuesIn(Examples()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The vertex limit.

// Teeth of width 1 and gaps of 1 hanging from a back `backRows` tall.
Mask Comb(int32_t teeth, int32_t toothRows, int32_t backRows) {
    Mask mask(2 * teeth - 1, toothRows + backRows);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x) mask.At(x, y) = y >= toothRows || x % 2 == 0;
    return mask;
}

struct LimitCase {
    const char* name;
    int32_t limit;
    size_t records;
};

class CombLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CombLimitTest, CutsIntoPiecesWithinTheLimit) {
    // 60 teeth, 10 rows long, under a back of 3 rows: 240 vertices in all.
    const Mask mask = Comb(60, 10, 3);
    const std::vector<Record> records = Outlines(mask, GetParam().limit);
    CheckOutlines(mask, GetParam().limit, records);
    EXPECT_EQ(records.size(), GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(Limits, CombLimitTest,
                         ::testing::Values(
                             // The teeth end above the back, one piece each.
                             LimitCase{"Four", 4, 61}, LimitCase{"Eight", 8, 61},
                             LimitCase{"TwoHundred", 200, 61},
                             LimitCase{"TwoHundredForty", 240, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutlineLimitTest, ALimitBelowFourActsAsFour) {
    const Mask mask = Mask::FromRows({"###", "#.#", "###"});
    EXPECT_EQ(Outlines(mask, 1), Outlines(mask, 4));
    EXPECT_EQ(Outlines(mask, 4), (std::vector<Record>{Box(0, 2, 3, 3), Box(0, 1, 1, 2),
                                                      Box(2, 1, 3, 2), Box(0, 0, 3, 1)}));
}

TEST(OutlineLimitTest, AHoleOnADividingLineOpensIntoThePieces) {
    // The ring needs 4 + 4 + 2 = 10 vertices; at 8 its top two rows (an arch
    // of 8) end above the bottom row.
    const Mask mask = Mask::FromRows({"###", "#.#", "###"});
    EXPECT_EQ(Outlines(mask, 8),
              (std::vector<Record>{
                  Polygon({{0, 3}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 3}}),
                  Box(0, 0, 3, 1)}));
    EXPECT_EQ(Outlines(mask, 10).size(), 1u);
}

TEST(OutlineLimitTest, APieceKeepsTheHolesItEncloses) {
    // A tall block with two holes, cut between them.
    const Mask mask = Mask::FromRows({"#####", "#.###", "#####", "#####", "###.#", "#####"});
    for (int32_t limit : {4, 8, 10, 12, 14, 16, 20}) {
        SCOPED_TRACE(limit);
        const std::vector<Record> records = Outlines(mask, limit);
        CheckOutlines(mask, limit, records);
    }
    EXPECT_EQ(Outlines(mask, 16).size(), 1u);
    EXPECT_EQ(Outlines(mask, 15).size(), 2u);
}

// ---------------------------------------------------------------------------
// Generated masks.

struct Generated {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t percent;  // chance of a feature cell
    uint32_t seed;
};

class OutlineGeneratedTest : public ::testing::TestWithParam<Generated> {};

Mask Random(const Generated& g) {
    std::mt19937 random(g.seed);
    Mask mask(g.width, g.height);
    for (uint8_t& cell : mask.cells) cell = static_cast<int32_t>(random() % 100) < g.percent;
    return mask;
}

TEST_P(OutlineGeneratedTest, ReadBackCoversEveryCellOnceAtEveryLimit) {
    const Mask mask = Random(GetParam());
    int32_t groups = 0;
    const std::vector<int32_t> label = testing::Groups(mask, &groups);
    const int64_t corners = testing::CornerCount(mask, label, -1);
    for (int32_t limit : {4, 6, 8, 12, 30, 200, 30000}) {
        SCOPED_TRACE(limit);
        const std::vector<Record> records = Outlines(mask, limit);
        CheckOutlines(mask, limit, records);
        if (limit == 30000) {
            // Whole groups: one polygon each, corners plus at most two per
            // hole (a hole adds at least four corners).
            EXPECT_EQ(static_cast<int32_t>(records.size()), groups);
            EXPECT_GE(testing::VertexCount(records), corners);
            int32_t holeTotal = 0;
            for (int32_t h : testing::HoleCounts(mask, label, groups)) holeTotal += h;
            EXPECT_LE(testing::VertexCount(records), corners + 2 * holeTotal);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Masks, OutlineGeneratedTest,
    ::testing::Values(Generated{"Sparse", 40, 30, 20, 1}, Generated{"Half", 40, 30, 50, 2},
                      Generated{"Dense", 40, 30, 70, 3}, Generated{"VeryDense", 64, 64, 85, 4},
                      Generated{"Wide", 200, 5, 60, 5}, Generated{"Tall", 3, 150, 60, 6},
                      Generated{"Larger", 120, 100, 62, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutlineGroupsTest, OnePolygonPerGroupWithCornersAndCuts) {
    // Groups with holes: the corner count plus 0 or 2 per hole.
    const Mask mask = Mask::FromRows({
        "##########..#####",
        "#..#.....#..#...#",
        "#..#.###.#..#.#.#",
        "####.#.#.#..#...#",
        "#....###.#..#####",
        "##########.......",
    });
    int32_t groups = 0;
    const std::vector<int32_t> label = testing::Groups(mask, &groups);
    const std::vector<int32_t> holes = testing::HoleCounts(mask, label, groups);
    EXPECT_EQ(holes, (std::vector<int32_t>{3, 1, 0}));
    const std::vector<Record> records = Outlines(mask, 200);
    CheckOutlines(mask, 200, records);
    ASSERT_EQ(static_cast<int32_t>(records.size()), groups);
    for (int32_t g = 0; g < groups; ++g) {
        const int64_t corners = testing::CornerCount(mask, label, g);
        const int64_t got =
            records[static_cast<size_t>(g)].box
                ? 4
                : static_cast<int64_t>(records[static_cast<size_t>(g)].points.size());
        EXPECT_GE(got, corners) << records[static_cast<size_t>(g)];
        EXPECT_LE(got, corners + 2 * holes[static_cast<size_t>(g)])
            << records[static_cast<size_t>(g)];
    }
}

// ---------------------------------------------------------------------------
// Told which rows hold cells: the blank rows are left alone.

TEST(OutlineRowsTest, BlankRowsAreNeverWrittenAndTheRecordsStayTheSame) {
    // One page per mask row; the blank rows' pages are made read-only, so a
    // write there (a mark, or zeroing the row) ends the test with a signal.
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const auto width = static_cast<int32_t>(page);
    const std::vector<std::string> rows = {"", "..##.#", "", "", "#####", "#..##", "#####", ""};
    const auto height = static_cast<int32_t>(rows.size());
    Mask mask(width, height);
    std::vector<uint8_t> rowHasCells(rows.size(), 0);
    for (int32_t r = 0; r < height; ++r) {
        const int32_t y = height - 1 - r;  // rows listed from the top
        for (size_t x = 0; x < rows[static_cast<size_t>(r)].size(); ++x)
            if (rows[static_cast<size_t>(r)][x] == '#') {
                mask.cells[static_cast<size_t>(y) * width + x] = 1;
                rowHasCells[static_cast<size_t>(y)] = 1;
            }
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* cells = static_cast<uint8_t*>(memory);
    std::memcpy(cells, mask.cells.data(), bytes);
    for (int32_t y = 0; y < height; ++y) {
        if (rowHasCells[static_cast<size_t>(y)]) continue;
        ASSERT_EQ(::mprotect(cells + static_cast<size_t>(y) * width, static_cast<size_t>(width),
                             PROT_READ),
                  0);
    }

    StringSink sink;
    CifWriter writer(sink);
    writer.WriteHeader(1);
    std::vector<int32_t> reported;
    TraceOutlinesInRows(
        cells, width, height, 4, writer, [&](int32_t row) { reported.push_back(row); },
        rowHasCells.data());
    writer.WriteEnd();
    EXPECT_EQ(sink.text, TraceText(TraceOutlines, mask, 4));
    EXPECT_EQ(reported, (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_TRUE(std::all_of(cells, cells + bytes, [](uint8_t cell) { return cell == 0; }));
    ::munmap(memory, bytes);
}

// ---------------------------------------------------------------------------
// Golden bytes: the ring at pixel size 1.

TEST(OutlineGoldenTest, RingAsCifText) {
    const std::string text = TraceText(TraceOutlines, Mask::FromRows({"###", "#.#", "###"}), 200);
    EXPECT_EQ(text, test::CifHeader(1) +
                        "L L1;P 0 300 0 0 300 0 300 300\r\n"
                        " 100 300 100 200 200 200 200 100 100 100\r\n"
                        " 100 300;\r\nE\r\n");
}

}  // namespace
}  // namespace pixoran
