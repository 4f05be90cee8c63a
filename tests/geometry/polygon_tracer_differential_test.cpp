// The fast tracer against its straightforward twin on generated masks: both
// must write the same bytes and report the same rows, and the records must
// cover every feature cell exactly once and nothing else.
//
// Release builds run the full set; builds with assertions (the sanitizer
// build) run a smaller share of it, since the straightforward tracer costs
// the whole list per cycle. PIXORAN_TRACER_CASES=<n> overrides the number of
// masks per family.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "geometry/polygon_tracer_records.h"
#include "pixoran/geometry/polygon_tracer.h"
#include "polygon_tracer_rules.h"

namespace pixoran {
namespace {

using testing::Mask;

#ifdef NDEBUG
constexpr int32_t kDefaultCases = 500;
constexpr int32_t kLargestSide = 300;
#else
constexpr int32_t kDefaultCases = 80;
constexpr int32_t kLargestSide = 120;
#endif

int32_t CasesPerFamily() {
    if (const char* text = std::getenv("PIXORAN_TRACER_CASES")) return std::max(1, std::atoi(text));
    return kDefaultCases;
}

const int32_t kBudgets[] = {200, 201, 202, 257, 1000, 30000};

using Random = std::mt19937;

int32_t Uniform(Random& random, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
}

// A side length: mostly small, sometimes up to the largest side.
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
    const int32_t percent =
        std::array<int32_t, 6>{5, 25, 45, 50, 60, 85}[static_cast<size_t>(Uniform(random, 0, 5))];
    for (uint8_t& cell : mask.cells) cell = Uniform(random, 0, 99) < percent;
    return mask;
}

Mask Blocks(Random& random) {
    Mask mask(Side(random), Side(random));
    const int32_t blocks = Uniform(random, 1, 6);
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t x = Uniform(random, 0, mask.width - 1),
                      y = Uniform(random, 0, mask.height - 1);
        FillRect(mask, x, y, x + Uniform(random, 1, mask.width),
                 y + Uniform(random, 1, mask.height));
    }
    if (Uniform(random, 0, 3) == 0) std::fill(mask.cells.begin(), mask.cells.end(), uint8_t{1});
    return mask;
}

// Concentric square rings: holes inside holes, with islands in the middle.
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
    // Now and then a notch cut into a ring, joining a hole to the outside.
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

// One-pixel diagonals, in both directions, some doubled so that they touch
// along an edge.
Mask Diagonals(Random& random) {
    Mask mask(Side(random), Side(random));
    const int32_t period = Uniform(random, 2, 9);
    const bool rising = Uniform(random, 0, 1) == 0;
    const bool doubled = Uniform(random, 0, 2) == 0;
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x) {
            const int32_t d = rising ? x - y + 1000 * period : x + y;
            mask.At(x, y) = d % period == 0 || (doubled && d % period == 1);
        }
    return mask;
}

// A square spiral of width `thick` with gaps of `gap`.
Mask Spiral(Random& random) {
    const int32_t side = std::min(Side(random), 160);
    Mask mask(side, side + Uniform(random, 0, 4));
    const int32_t thick = Uniform(random, 1, 2);
    const int32_t gap = Uniform(random, 1, 2);
    int32_t x0 = 0, y0 = 0, x1 = mask.width, y1 = mask.height;
    while (x1 - x0 > 0 && y1 - y0 > 0) {
        FillRect(mask, x0, y0, x1, y0 + thick);                // bottom, left to right
        FillRect(mask, x1 - thick, y0, x1, y1);                // right, up
        FillRect(mask, x0, y1 - thick, x1, y1);                // top
        FillRect(mask, x0, y0 + thick + gap, x0 + thick, y1);  // left, down to the gap
        FillRect(mask, x0, y0 + thick + gap, x0 + 2 * thick + gap,
                 y0 + 2 * thick + gap);  // turn in
        x0 += thick + gap, y0 += thick + gap, x1 -= thick + gap, y1 -= thick + gap;
        FillRect(mask, x0, y0 - gap, x0 + thick, y0);
    }
    return mask;
}

// Teeth on a spine: up from a bottom spine, down from a top one, or sideways.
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

// Text-like: rows of glyphs drawn from a 5 × 7 pattern of strokes, scaled.
Mask Text(Random& random) {
    Mask mask(Side(random), Side(random));
    const int32_t scale = Uniform(random, 1, 3);
    const int32_t glyphWidth = 6 * scale, glyphHeight = 9 * scale;
    for (int32_t gy = 0; gy + glyphHeight <= mask.height + 2 * scale; gy += glyphHeight)
        for (int32_t gx = 0; gx + glyphWidth <= mask.width + scale; gx += glyphWidth) {
            // Strokes: the three bars and the four half verticals of a
            // seven-segment glyph, plus a dot now and then.
            const int32_t segments = Uniform(random, 1, 127);
            const int32_t s = scale;
            const int32_t x = gx + s, y = gy + s;
            if (segments & 1) FillRect(mask, x, y, x + 4 * s, y + s);
            if (segments & 2) FillRect(mask, x, y + 3 * s, x + 4 * s, y + 4 * s);
            if (segments & 4) FillRect(mask, x, y + 6 * s, x + 4 * s, y + 7 * s);
            if (segments & 8) FillRect(mask, x, y, x + s, y + 4 * s);
            if (segments & 16) FillRect(mask, x + 3 * s, y, x + 4 * s, y + 4 * s);
            if (segments & 32) FillRect(mask, x, y + 3 * s, x + s, y + 7 * s);
            if (segments & 64) FillRect(mask, x + 3 * s, y + 3 * s, x + 4 * s, y + 7 * s);
            if (Uniform(random, 0, 5) == 0) FillRect(mask, x + 5 * s, y, x + 6 * s, y + s);
        }
    return mask;
}

// Rows of set runs about as long as the one-row strips a seed grows into
// when its row runs on far enough (2 + (budget - 7) / 2 cells: 98, 99, 127,
// 498 for the budgets above), a cell shorter or longer, ending at a clear cell
// or at the border, over rows partly set below them.
Mask Runs(Random& random) {
    static constexpr int32_t kStrips[] = {98, 99, 127, 498};
    const int32_t strip = kStrips[Uniform(random, 0, 3)];
    Mask mask(strip + Uniform(random, 0, 24), Uniform(random, 1, 6));
    for (int32_t y = 0; y < mask.height; ++y) {
        if (Uniform(random, 0, 3) == 0) {
            for (int32_t x = 0; x < mask.width; ++x) mask.At(x, y) = Uniform(random, 0, 2) == 0;
            continue;
        }
        const int32_t length = strip + Uniform(random, -2, 2);
        const int32_t start = Uniform(random, 0, std::max(0, mask.width - length));
        FillRect(mask, start, y, start + length, y + 1);
    }
    return mask;
}

struct Family {
    const char* name;
    Mask (*make)(Random&);
};

const Family kFamilies[] = {
    {"Noise", &Noise},         {"Blocks", &Blocks},
    {"Rings", &Rings},         {"Checkerboard", &Checkerboard},
    {"Diagonals", &Diagonals}, {"Spiral", &Spiral},
    {"Comb", &Comb},           {"Text", &Text},
    {"Runs", &Runs},
};

// TracePolygonsInRows with the rows that hold a set cell worked out from the
// mask itself.
void TraceInOccupiedRows(uint8_t* mask, int32_t width, int32_t height, int32_t budget,
                         GeometrySink& sink, const RowDone& rowDone) {
    std::vector<uint8_t> rowHasCells(static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (mask[static_cast<size_t>(y) * width + x] != 0)
                rowHasCells[static_cast<size_t>(y)] = 1;
    TracePolygonsInRows(mask, width, height, budget, sink, rowDone, rowHasCells.data());
}

class TracerAgreement : public ::testing::TestWithParam<Family> {};

TEST_P(TracerAgreement, FastEqualsStraightforwardAndCoversEachCellOnce) {
    Random random(static_cast<uint32_t>(std::hash<std::string>{}(GetParam().name) & 0xffffffffu));
    const int32_t cases = CasesPerFamily();
    for (int32_t i = 0; i < cases; ++i) {
        const Mask mask = GetParam().make(random);
        const int32_t budget = kBudgets[static_cast<size_t>(i) % std::size(kBudgets)];
        SCOPED_TRACE(std::string(GetParam().name) + " case " + std::to_string(i) + ": " +
                     std::to_string(mask.width) + " x " + std::to_string(mask.height) +
                     ", budget " + std::to_string(budget));
        Mask fastAfter, referenceAfter;
        std::vector<int32_t> fastRows, referenceRows;
        const std::string fast =
            testing::TraceText(&TracePolygons, mask, budget, &fastAfter, &fastRows);
        const std::string reference = testing::TraceText(&TracePolygonsReference, mask, budget,
                                                         &referenceAfter, &referenceRows);
        ASSERT_EQ(fast, reference) << mask.ToString();
        ASSERT_EQ(fastRows, referenceRows);
        // Told which rows hold cells, the fast tracer skips the others.
        std::vector<int32_t> inRowsRows;
        ASSERT_EQ(testing::TraceText(&TraceInOccupiedRows, mask, budget, nullptr, &inRowsRows),
                  reference);
        ASSERT_EQ(inRowsRows, referenceRows);
        ASSERT_TRUE(fastAfter.Empty());
        ASSERT_TRUE(testing::CoversExactly(testing::ParseRecords(fast), mask));
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, TracerAgreement, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// Every budget on the same larger pictures, where polygons are cut by the
// budget and the cut regions seed further polygons.
TEST(TracerAgreement, EveryBudgetOnLargePictures) {
    Random random(7);
    std::vector<Mask> masks;
    masks.push_back(Mask::Full(kLargestSide / 2, kLargestSide / 3));
    Mask noise(kLargestSide / 2, kLargestSide / 2);
    for (uint8_t& cell : noise.cells) cell = Uniform(random, 0, 99) < 55;
    masks.push_back(noise);
    masks.push_back(Rings(random));
    masks.push_back(Text(random));
    for (const Mask& mask : masks)
        for (int32_t budget : kBudgets) {
            SCOPED_TRACE(std::to_string(mask.width) + " x " + std::to_string(mask.height) +
                         ", budget " + std::to_string(budget));
            const std::string fast = testing::TraceText(&TracePolygons, mask, budget);
            ASSERT_EQ(fast, testing::TraceText(&TracePolygonsReference, mask, budget));
            ASSERT_TRUE(testing::CoversExactly(testing::ParseRecords(fast), mask));
        }
}

}  // namespace
}  // namespace pixoran
