// The outline tracer against the records worked out from the definition of
// outlines (outline_definition.cpp) on generated masks: for every mask and
// vertex limit the tracer (with and without the rows' hints) must hand the
// sink exactly those records in that order, report every row once from the
// top, and leave its mask all 0.
//
// PIXORAN_OUTLINE_CASES=<n> overrides the number of masks per family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/mask_families.h"
#include "geometry/outline_definition.h"
#include "geometry/polygon_tracer_records.h"
#include "pixoran/geometry/outline_tracer.h"

namespace pixoran {
namespace testing {
void PrintTo(const FamilyCase& family, std::ostream* out) { *out << family.name; }
}  // namespace testing

namespace {

using testing::Mask;

#ifdef NDEBUG
constexpr int32_t kDefaultCases = 300;
constexpr int32_t kLargestSide = 260;
#else
constexpr int32_t kDefaultCases = 60;
constexpr int32_t kLargestSide = 120;
#endif

int32_t CasesPerFamily() {
    if (const char* text = std::getenv("PIXORAN_OUTLINE_CASES"))
        return std::max(1, std::atoi(text));
    return kDefaultCases;
}

// Every record as the sink got it, boxes with their corners in the order
// given (the CIF writer's bytes depend on it).
struct Entry {
    bool box;
    std::vector<GridPoint> points;
    friend bool operator==(const Entry&, const Entry&) = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    out << (entry.box ? "box" : "polygon");
    for (const GridPoint& p : entry.points) out << " (" << p.x << ", " << p.y << ")";
    return out;
}

class LogSink final : public GeometrySink {
  public:
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
        log.push_back(Entry{true, {{x0, y0}, {x1, y1}}});
    }
    void WritePolygon(const GridPoint* points, int32_t count) override {
        log.push_back(Entry{false, std::vector<GridPoint>(points, points + count)});
    }
    std::vector<Entry> log;
};

// The first record where `got` and `want` part, both printed, and the mask.
::testing::AssertionResult SameRecords(const std::vector<Entry>& got,
                                       const std::vector<Entry>& want, const Mask& mask) {
    const size_t n = std::min(got.size(), want.size());
    size_t i = 0;
    while (i < n && got[i] == want[i]) ++i;
    if (i == n && got.size() == want.size()) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure();
    result << "records differ from record " << i << " of " << want.size() << " (got " << got.size()
           << ")\n";
    if (i < got.size()) result << "  got:  " << got[i] << "\n";
    if (i < want.size()) result << "  want: " << want[i] << "\n";
    return result << mask.ToString();
}

// Rows as rowDone should see them: each once, the top row first.
std::vector<int32_t> RowsFromTheTop(int32_t height) {
    std::vector<int32_t> rows;
    for (int32_t y = height - 1; y >= 0; --y) rows.push_back(y);
    return rows;
}

// The records the tracers must give: the definition's.
std::vector<Entry> Expected(const Mask& mask, int32_t limit) {
    LogSink defined;
    try {
        testing::WriteDefinedOutlines(mask, limit, defined);
    } catch (const std::logic_error& error) {
        ADD_FAILURE() << "the definition fails: " << error.what() << "\n" << mask.ToString();
    }
    return defined.log;
}

// One mask at one limit: each tracer against the records expected.
void Compare(const Mask& mask, int32_t limit, bool hints) {
    SCOPED_TRACE("limit " + std::to_string(limit) + (hints ? ", with row hints" : ""));
    const std::vector<Entry> want = Expected(mask, limit);
    if (::testing::Test::HasFailure()) return;

    std::vector<uint8_t> rowHasCells(static_cast<size_t>(mask.height), 0);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            if (mask.At(x, y)) rowHasCells[static_cast<size_t>(y)] = 1;
    Mask traced = mask;
    LogSink tracer;
    std::vector<int32_t> rows;
    TraceOutlinesInRows(
        traced.cells.data(), mask.width, mask.height, limit, tracer,
        [&](int32_t row) { rows.push_back(row); }, hints ? rowHasCells.data() : nullptr);
    ASSERT_TRUE(SameRecords(tracer.log, want, mask));
    ASSERT_EQ(rows, RowsFromTheTop(mask.height));
    ASSERT_TRUE(traced.Empty()) << "mask not cleared";
}

// A seed from the family's name that every standard library agrees on.
uint32_t Seed(const char* name) {
    uint32_t hash = 2166136261u;
    for (; *name; ++name) hash = (hash ^ static_cast<uint8_t>(*name)) * 16777619u;
    return hash;
}

class OutlineDifferentialTest : public ::testing::TestWithParam<testing::FamilyCase> {
  protected:
    void CompareFamily() {
        testing::Random random(Seed(GetParam().name));
        const int32_t cases = CasesPerFamily();
        for (int32_t i = 0; i < cases; ++i) {
            const Mask mask = GetParam().make(random, kLargestSide);
            for (const int32_t limit : {4, 8, 200, 8190, testing::Uniform(random, 1, 64)}) {
                Compare(mask, limit, i % 2 == 0);
                if (HasFailure()) return;
            }
        }
    }
};

TEST_P(OutlineDifferentialTest, TracersGiveTheDefinedRecordsAtEveryLimit) { CompareFamily(); }

INSTANTIATE_TEST_SUITE_P(Families, OutlineDifferentialTest,
                         ::testing::ValuesIn(testing::MaskFamilies()),
                         [](const auto& info) { return std::string(info.param.name); });

Entry BoxEntry(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return Entry{true, {{x0, y0}, {x1, y1}}};
}

// A mask whose pieces show one of the rules, with its records worked out by
// hand.
struct SmallMask {
    const char* name;
    std::vector<std::string> rows;
    int32_t limit;
    std::vector<Entry> want;
};

// gtest names a failing case by this, not by the struct's bytes.
void PrintTo(const SmallMask& mask, std::ostream* out) { *out << mask.name; }

class OutlinePiecesTest : public ::testing::TestWithParam<SmallMask> {};

TEST_P(OutlinePiecesTest, PiecesOfSmallMasks) {
    const Mask mask = Mask::FromRows(GetParam().rows);
    EXPECT_TRUE(SameRecords(Expected(mask, GetParam().limit), GetParam().want, mask))
        << "the definition's records";
    Compare(mask, GetParam().limit, false);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, OutlinePiecesTest,
    ::testing::Values(
        // The top row's box is cut off above row 1, whose runs start pieces.
        // Both end on line 1: the right one cut off from the cell below it
        // (with it, six vertices), the left one, (0, 1), with its last row.
        // The cut one comes first although (0, 1) is the earlier first cell.
        SmallMask{"CutPiecesBeforeEndedOnesOnOneLine",
                  {"###.", "#.##", "..#."},
                  4,
                  {BoxEntry(0, 3, 3, 2), BoxEntry(2, 2, 4, 1), BoxEntry(0, 2, 1, 1),
                   BoxEntry(2, 1, 3, 0)}},
        // At 20 the bottom row's runs are pieces of their own, so the hole on
        // the right opens into the upper piece's outline and has no cut. It
        // was given one when the sweep found it, leftward along y = 4 to the
        // vertex (1, 4), and that cut still bars the upward cut of the hole at
        // (2, 2), which would reach the vertex (2, 5): that hole is cut
        // leftward to (1, 3).
        SmallMask{"AnOpenedHolesCutStillBarsAnUpwardOne",
                  {"##.#####", "########", ".####..#", "##.##..#", "#####..#", "#.######"},
                  20,
                  {Entry{false, {{0, 6}, {0, 4}, {1, 4}, {1, 3}, {3, 3}, {3, 2}, {2, 2},
                                 {2, 3}, {0, 3}, {0, 1}, {5, 1}, {5, 4}, {7, 4}, {7, 1},
                                 {8, 1}, {8, 6}, {3, 6}, {3, 5}, {2, 5}, {2, 6}}},
                   BoxEntry(0, 1, 1, 0), BoxEntry(2, 1, 8, 0)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pixoran
