// The outline tracer against its earlier, unoptimised form
// (outline_tracer_reference.cpp) on generated masks: for every mask and
// vertex limit both must hand the sink the same records in the same order,
// report the same rows, and leave the mask all 0.
//
// PIXORAN_OUTLINE_CASES=<n> overrides the number of masks per family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "geometry/outline_tracer_reference.h"
#include "geometry/polygon_tracer_records.h"
#include "pixoran/geometry/outline_stream.h"
#include "pixoran/geometry/outline_tracer.h"

namespace pixoran {
namespace {

using testing::Mask;
using Random = std::mt19937;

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

// Every record as the sink got it, boxes with their corners as given.
class LogSink final : public GeometrySink {
  public:
    struct Entry {
        bool box;
        std::vector<GridPoint> points;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
        log.push_back(Entry{true, {{x0, y0}, {x1, y1}}});
    }
    void WritePolygon(const GridPoint* points, int32_t count) override {
        log.push_back(Entry{false, std::vector<GridPoint>(points, points + count)});
    }
    std::vector<Entry> log;
};

int32_t Uniform(Random& random, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
}

int32_t Side(Random& random) {
    const int32_t pick = Uniform(random, 0, 9);
    if (pick < 5) return Uniform(random, 1, 24);
    if (pick < 9) return Uniform(random, 1, 80);
    return Uniform(random, 1, kLargestSide);
}

void FillRect(Mask& mask, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t value = 1) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, mask.height); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, mask.width); ++x) mask.At(x, y) = value;
}

Mask Noise(Random& random) {
    Mask mask(Side(random), Side(random));
    const int32_t percent = Uniform(random, 1, 99);
    for (uint8_t& cell : mask.cells) cell = Uniform(random, 0, 99) < percent;
    return mask;
}

// Rectangles, some cleared again: holes, holes in holes, bays.
Mask Blocks(Random& random) {
    Mask mask(Side(random), Side(random));
    const int32_t blocks = Uniform(random, 1, 12);
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t x = Uniform(random, -2, mask.width - 1),
                      y = Uniform(random, -2, mask.height - 1);
        FillRect(mask, x, y, x + Uniform(random, 1, mask.width),
                 y + Uniform(random, 1, mask.height),
                 static_cast<uint8_t>(i == 0 || Uniform(random, 0, 2) != 0));
    }
    return mask;
}

// A solid block riddled with small holes of random shape: many holes per
// group, cuts meeting other holes' outlines.
Mask Riddled(Random& random) {
    Mask mask = Mask::Full(Side(random), Side(random));
    const int32_t percent = Uniform(random, 2, 30);
    for (uint8_t& cell : mask.cells) cell = Uniform(random, 0, 99) >= percent;
    if (Uniform(random, 0, 1) == 0) {
        // A frame around it, so that no hole reaches the outside.
        FillRect(mask, 0, 0, mask.width, 1);
        FillRect(mask, 0, mask.height - 1, mask.width, mask.height);
        FillRect(mask, 0, 0, 1, mask.height);
        FillRect(mask, mask.width - 1, 0, mask.width, mask.height);
    }
    return mask;
}

Mask Rings(Random& random) {
    const int32_t side = Side(random);
    Mask mask(side + Uniform(random, 0, 3), side);
    const int32_t thick = Uniform(random, 1, 3);
    const int32_t gap = Uniform(random, 1, 3);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x) {
            const int32_t depth = std::min({x, y, mask.width - 1 - x, mask.height - 1 - y});
            mask.At(x, y) = depth % (thick + gap) < thick;
        }
    if (Uniform(random, 0, 1) == 0 && mask.height > 2)
        FillRect(mask, 0, mask.height / 2, mask.width / 2, mask.height / 2 + 1, 0);
    return mask;
}

Mask Checkerboard(Random& random) {
    Mask mask(Side(random), Side(random));
    const int32_t square = Uniform(random, 1, 3);
    const int32_t shift = Uniform(random, 0, 1);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            mask.At(x, y) = (x / square + y / square + shift) % 2;
    return mask;
}

Mask Comb(Random& random) {
    Mask mask(Side(random), Side(random));
    const int32_t tooth = Uniform(random, 1, 3);
    const int32_t gap = Uniform(random, 1, 3);
    const int32_t kind = Uniform(random, 0, 2);
    if (kind == 0) {
        FillRect(mask, 0, 0, mask.width, 1);
        for (int32_t x = 0; x < mask.width; x += tooth + gap)
            FillRect(mask, x, 0, x + tooth, mask.height);
    } else if (kind == 1) {
        FillRect(mask, 0, mask.height - 1, mask.width, mask.height);
        for (int32_t x = gap; x < mask.width; x += tooth + gap)
            FillRect(mask, x, 0, x + tooth, mask.height);
    } else {
        FillRect(mask, mask.width - 1, 0, mask.width, mask.height);
        for (int32_t y = 0; y < mask.height; y += tooth + gap)
            FillRect(mask, 0, y, mask.width, y + tooth);
    }
    return mask;
}

// Strokes one to three cells wide, straight and diagonal, as in line art.
Mask Strokes(Random& random) {
    Mask mask(Side(random), Side(random));
    const int32_t strokes = Uniform(random, 1, 20);
    for (int32_t i = 0; i < strokes; ++i) {
        const int32_t width = Uniform(random, 1, 3);
        const int32_t x0 = Uniform(random, 0, mask.width - 1),
                      y0 = Uniform(random, 0, mask.height - 1);
        const int32_t x1 = Uniform(random, 0, mask.width - 1),
                      y1 = Uniform(random, 0, mask.height - 1);
        const int32_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
        for (int32_t k = 0; k <= steps; ++k) {
            const int32_t x = x0 + (x1 - x0) * k / steps, y = y0 + (y1 - y0) * k / steps;
            FillRect(mask, x, y, x + width, y + width);
        }
    }
    return mask;
}

using Family = Mask (*)(Random&);

struct FamilyCase {
    const char* name;
    Family make;
};

class OutlineDifferentialTest : public ::testing::TestWithParam<FamilyCase> {};

// The records of `ours` are those of `theirs`, one by one.
void ExpectSameLog(const LogSink& ours, const LogSink& theirs, const std::string& what,
                   const Mask& mask) {
    ASSERT_EQ(ours.log.size(), theirs.log.size()) << what << "\n" << mask.ToString();
    for (size_t i = 0; i < ours.log.size(); ++i)
        ASSERT_TRUE(ours.log[i] == theirs.log[i]) << what << ", record " << i << "\n"
                                                  << mask.ToString();
}

// One mask at one limit through the tracers (the reference, the mask tracer
// from copies of the mask, with and without the rows' hints, and the
// streaming tracer from its rows' runs).
void Compare(const Mask& mask, int32_t limit, bool hints) {
    std::vector<uint8_t> rowHasCells(static_cast<size_t>(mask.height), 0);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            if (mask.At(x, y)) rowHasCells[static_cast<size_t>(y)] = 1;
    const uint8_t* rows = hints ? rowHasCells.data() : nullptr;
    Mask ours = mask, theirs = mask;
    LogSink ourSink, theirSink;
    std::vector<int32_t> ourRows, theirRows;
    TraceOutlinesInRows(
        ours.cells.data(), mask.width, mask.height, limit, ourSink,
        [&](int32_t row) { ourRows.push_back(row); }, rows);
    reference::TraceOutlinesInRows(
        theirs.cells.data(), mask.width, mask.height, limit, theirSink,
        [&](int32_t row) { theirRows.push_back(row); }, rows);
    const std::string limitText = "limit " + std::to_string(limit);
    ExpectSameLog(ourSink, theirSink, limitText, mask);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(ourRows, theirRows);
    ASSERT_TRUE(ours.Empty()) << "mask not cleared, " << limitText;

    LogSink streamSink;
    TraceOutlinesStreamed(mask.cells.data(), mask.width, mask.height, limit, streamSink, {});
    ExpectSameLog(streamSink, theirSink, "streamed, " + limitText, mask);
}

TEST_P(OutlineDifferentialTest, SameRecordsAsTheReferenceAtEveryLimit) {
    Random random(static_cast<uint32_t>(std::hash<std::string>{}(GetParam().name)));
    const int32_t cases = CasesPerFamily();
    for (int32_t i = 0; i < cases; ++i) {
        const Mask mask = GetParam().make(random);
        for (const int32_t limit : {4, 8, 200, 8190, Uniform(random, 1, 64)}) {
            Compare(mask, limit, i % 2 == 0);
            if (HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, OutlineDifferentialTest,
    ::testing::Values(FamilyCase{"Noise", Noise}, FamilyCase{"Blocks", Blocks},
                      FamilyCase{"Riddled", Riddled}, FamilyCase{"Rings", Rings},
                      FamilyCase{"Checkerboard", Checkerboard}, FamilyCase{"Comb", Comb},
                      FamilyCase{"Strokes", Strokes}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pixoran
