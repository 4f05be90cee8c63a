// Progress ranges: a stage's rows land in its share of the bar, however
// deeply the stages nest, and the bar never runs backwards.
#include "pixoran/core/progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace pixoran {
namespace {

TEST(ProgressRangeTest, NestedSharesStayInPlaceAndNeverRunBackwards) {
    // A file of n layers: a pass over the picture takes 0..10, each layer an
    // equal share of the rest, and within a layer a row pass takes the first
    // fifth and the tracing the rest.
    for (const int32_t layers : {1, 3, 7}) {
        for (const int32_t height : {1, 2, 37, 1000}) {
            std::vector<int32_t> positions;
            const ProgressStep step = [&](int32_t p) { positions.push_back(p); };
            const ProgressRange whole(step);
            for (int32_t r = 0; r < height; ++r) whole.Part(0, 10, 100).Report(r, height);
            const ProgressRange shares = whole.Part(10, 100, 100);
            for (int32_t k = 0; k < layers; ++k) {
                const ProgressRange layer = shares.Part(k, k + 1, layers);
                const size_t first = positions.size();
                for (int32_t r = 0; r < height; ++r) layer.Part(0, 20, 100).Report(r, height);
                for (int32_t r = 0; r < height; ++r) layer.Part(20, 100, 100).Report(r, height);
                // The layer's share is 10 + 90 k / n up to 10 + 90 (k + 1) / n,
                // its positions rounded down.
                for (size_t i = first; i < positions.size(); ++i) {
                    EXPECT_GT((positions[i] + 1) * layers, 10 * layers + 90 * k);
                    EXPECT_LT(positions[i] * layers, 10 * layers + 90 * (k + 1));
                }
            }
            for (size_t i = 1; i < positions.size(); ++i)
                ASSERT_LE(positions[i - 1], positions[i]) << layers << " layers, " << height;
            EXPECT_EQ(positions.front(), 0);
            EXPECT_LE(positions.back(), 99);
        }
    }
}

TEST(ProgressRangeTest, OneLevelIsTheStagesOwnFraction) {
    std::vector<int32_t> positions;
    const ProgressStep step = [&](int32_t p) { positions.push_back(p); };
    const ProgressRange whole(step);
    whole.Report(2, 3);                      // two thirds of the bar: 66
    whole.Part(20, 100, 100).Report(1, 3);   // 20 + 80 / 3: 46
    whole.Part(0, 20, 100).Report(99, 100);  // 19.8: 19
    EXPECT_EQ(positions, (std::vector<int32_t>{66, 46, 19}));
    // Without a step nothing is reported, and nothing fails.
    const ProgressStep none;
    ProgressRange(none).Part(1, 2, 3).Report(1, 2);
}

}  // namespace
}  // namespace pixoran
