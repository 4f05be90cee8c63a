// Merged rectangles: worked examples in order, and generated masks read back,
// compared cell for cell and counted against box mode.
#include "pixoran/geometry/rectangle_merger.h"

#include <gtest/gtest.h>

#include <random>

#include "geometry/polygon_tracer_records.h"

namespace pixoran {
namespace {

using testing::Box;
using testing::Mask;
using testing::ParseRecords;
using testing::Record;

// Streams the mask's rows, top row first, through a merger writing CIF.
std::vector<Record> Rectangles(const Mask& mask) {
    StringSink sink;
    CifWriter writer(sink);
    writer.WriteHeader(1);
    RectangleMerger merger(mask.height, writer);
    for (int32_t y = mask.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < mask.width;) {
            if (!mask.At(x, y)) {
                ++x;
                continue;
            }
            const int32_t s = x;
            while (x < mask.width && mask.At(x, y)) ++x;
            merger.AddRun(s, x);
        }
        merger.EndRow();
    }
    merger.Finish();
    writer.WriteEnd();
    return ParseRecords(sink.text);
}

int64_t RunCount(const Mask& mask) {
    int64_t runs = 0;
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            runs += mask.At(x, y) && (x == 0 || !mask.At(x - 1, y));
    return runs;
}

struct Example {
    const char* name;
    Mask mask;
    std::vector<Record> records;
};

std::vector<Example> Examples() {
    return {
        {"Empty", Mask(3, 2), {}},
        {"OnePixel", Mask::Full(1, 1), {Box(0, 0, 1, 1)}},
        {"Block", Mask::Full(4, 3), {Box(0, 0, 4, 3)}},
        // Only identical runs merge: the wider middle row breaks the column.
        {"Column",
         Mask::FromRows({".#.", ".#.", "###", ".#."}),
         {Box(1, 2, 2, 4), Box(0, 1, 3, 2), Box(1, 0, 2, 1)}},
        // Written as they end: the left column (ending on row 2 from the top)
        // before the right one, which started earlier but reaches the bottom.
        {"OrderOfBottoms",
         Mask::FromRows({"#.#", "#.#", "..#"}),
         {Box(0, 1, 1, 3), Box(2, 0, 3, 3)}},
        {"Ring",
         Mask::FromRows({"###", "#.#", "###"}),
         {Box(0, 2, 3, 3), Box(0, 1, 1, 2), Box(2, 1, 3, 2), Box(0, 0, 3, 1)}},
        // A run that comes back after a gap row starts a new rectangle.
        {"Gap", Mask::FromRows({"##", "..", "##"}), {Box(0, 2, 2, 3), Box(0, 0, 2, 1)}},
        // Same first column, different end: no merge.
        {"SameStartOtherEnd",
         Mask::FromRows({"##.", "###", "###"}),
         {Box(0, 2, 2, 3), Box(0, 0, 3, 2)}},
    };
}

class RectangleExampleTest : public ::testing::TestWithParam<Example> {};

TEST_P(RectangleExampleTest, GivesTheWorkedRecords) {
    const Example& example = GetParam();
    const std::vector<Record> records = Rectangles(example.mask);
    EXPECT_EQ(records, example.records) << example.mask.ToString();
    EXPECT_TRUE(testing::CoversExactly(records, example.mask));
}

INSTANTIATE_TEST_SUITE_P(Worked, RectangleExampleTest, ::testing::ValuesIn(Examples()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RectangleGeneratedTest, CoversEveryCellOnceWithNoMoreRecordsThanRuns) {
    std::mt19937 random(11);
    for (int32_t percent : {10, 50, 90, 100}) {
        for (int32_t round = 0; round < 4; ++round) {
            SCOPED_TRACE(percent);
            const int32_t width = 1 + static_cast<int32_t>(random() % 60);
            const int32_t height = 1 + static_cast<int32_t>(random() % 60);
            Mask mask(width, height);
            // Columns of a random width repeat down the rows, so that runs stack.
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    mask.At(x, y) = static_cast<int32_t>(random() % 100) < percent ||
                                    (y > 0 && random() % 3 == 0 && mask.At(x, y - 1));
            const std::vector<Record> records = Rectangles(mask);
            EXPECT_TRUE(testing::CoversExactly(records, mask));
            EXPECT_LE(static_cast<int64_t>(records.size()), RunCount(mask));
            // Each rectangle is as tall as its run allows: the run above its
            // top and the run below its bottom are not the same run.
            for (const Record& r : records) {
                auto sameRun = [&](int32_t y) {
                    if (y < 0 || y >= height) return false;
                    for (int32_t x = r.points[0].x; x < r.points[1].x; ++x)
                        if (!mask.At(x, y)) return false;
                    return (r.points[0].x == 0 || !mask.At(r.points[0].x - 1, y)) &&
                           (r.points[1].x == width || !mask.At(r.points[1].x, y));
                };
                EXPECT_FALSE(sameRun(r.points[1].y)) << r;
                EXPECT_FALSE(sameRun(r.points[0].y - 1)) << r;
            }
        }
    }
}

TEST(RectangleGeneratedTest, AsManyRecordsAsRunsOnlyWithoutStackedIdenticalRuns) {
    // Alternating offsets: no two identical runs stacked.
    Mask staggered = Mask::FromRows({"##.##.", ".##.##", "##.##.", ".##.##"});
    EXPECT_EQ(static_cast<int64_t>(Rectangles(staggered).size()), RunCount(staggered));
    Mask stacked = Mask::FromRows({"##.##.", "##.##.", ".##.##"});
    EXPECT_LT(static_cast<int64_t>(Rectangles(stacked).size()), RunCount(stacked));
}

}  // namespace
}  // namespace pixoran
