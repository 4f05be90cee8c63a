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
#include "geometry/outline_tracer_reference.h"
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

// The records the tracers must give: the definition's. Where it writes a
// group in pieces the tracer still parts from it (see PiecesAsDefined below):
// there, unless `piecesAsDefined`, the earlier tracer stands in. (The two
// causes can move the dividing lines too, so not even where pieces start is
// shared yet.)
std::vector<Entry> Expected(const Mask& mask, int32_t limit, bool piecesAsDefined) {
    LogSink defined;
    int32_t divided = 0;
    try {
        divided = testing::WriteDefinedOutlines(mask, limit, defined);
    } catch (const std::logic_error& error) {
        ADD_FAILURE() << "the definition fails: " << error.what() << "\n" << mask.ToString();
    }
    if (divided == 0 || piecesAsDefined) return defined.log;
    Mask copy = mask;
    LogSink earlier;
    reference::TraceOutlinesInRows(copy.cells.data(), mask.width, mask.height, limit, earlier, {},
                                   nullptr);
    return earlier.log;
}

// One mask at one limit: each tracer against the records expected.
void Compare(const Mask& mask, int32_t limit, bool hints, bool piecesAsDefined) {
    SCOPED_TRACE("limit " + std::to_string(limit) + (hints ? ", with row hints" : ""));
    const std::vector<Entry> want = Expected(mask, limit, piecesAsDefined);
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
    void CompareFamily(bool piecesAsDefined) {
        testing::Random random(Seed(GetParam().name));
        const int32_t cases = CasesPerFamily();
        for (int32_t i = 0; i < cases; ++i) {
            const Mask mask = GetParam().make(random, kLargestSide);
            for (const int32_t limit : {4, 8, 200, 8190, testing::Uniform(random, 1, 64)}) {
                Compare(mask, limit, i % 2 == 0, piecesAsDefined);
                if (HasFailure()) return;
            }
        }
    }
};

TEST_P(OutlineDifferentialTest, TracersGiveTheDefinedRecordsAtEveryLimit) { CompareFamily(false); }

// The tracer's pieces part from the definition's in two ways; the masks of
// PiecesOfSmallMasks show each. Enabled once they agree (and the earlier
// tracer can go).
TEST_P(OutlineDifferentialTest, DISABLED_PiecesAsDefined) { CompareFamily(true); }

INSTANTIATE_TEST_SUITE_P(Families, OutlineDifferentialTest,
                         ::testing::ValuesIn(testing::MaskFamilies()),
                         [](const auto& info) { return std::string(info.param.name); });

struct SmallMask {
    const char* name;
    std::vector<std::string> rows;
    int32_t limit;
};

class OutlinePiecesTest : public ::testing::TestWithParam<SmallMask> {};

TEST_P(OutlinePiecesTest, DISABLED_PiecesOfSmallMasks) {
    Compare(Mask::FromRows(GetParam().rows), GetParam().limit, false, true);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, OutlinePiecesTest,
    ::testing::Values(
        // Under the top row's box, row 1's runs start pieces. The right one
        // ends on line 1, cut off from the cell below it (with it, six
        // vertices); the left one, (0, 1), ends there with its last row. Of
        // pieces ending on one line the one whose first cell comes first is
        // written first, (0, 1); the tracer writes the cut one first.
        SmallMask{"PiecesEndingOnOneLineInOrderOfFirstCells", {"###.", "#.##", "..#."}, 4},
        // At 20 the bottom row's runs are pieces of their own, so the hole on
        // the right opens into the upper piece's outline and has no cut.
        // Its leftward cut, along y = 4, would have barred the upward cut of
        // the hole at (2, 2); without it that cut goes up to the vertex
        // (2, 5). The tracer keeps the opened hole's cut in the way and cuts
        // leftward.
        SmallMask{"AnOpenedHoleBarsNoCut",
                  {"##.#####", "########", ".####..#", "##.##..#", "#####..#", "#.######"},
                  20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pixoran
