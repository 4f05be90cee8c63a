/*
 * Checks the black-and-white threshold against a rule computed in the tests: a pixel turns white
 * when the truncated mean of its channels is greater than the threshold, and inverting swaps the
 * two colours. Whole pictures go through the pass into a separate preview and through the in-place
 * variant, which must agree. Single rows then go through numbered paths, where path 0 supplies the
 * expected bytes for paths 1 and 2. Spare bytes behind each row reveal writes past its end.
 */
#include "pixoran/imaging/threshold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "threshold_paths.h"

namespace pixoran {
namespace {

PreviewRaster OnePixel(uint8_t red, uint8_t green, uint8_t blue) {
    PreviewRaster raster(1, 1);
    raster.SetPixel(0, 0, Rgb(red, green, blue));
    return raster;
}

// Asks about a single pixel through the whole-picture pass. The check inside is EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
bool IsBlack(uint8_t red, uint8_t green, uint8_t blue, int32_t threshold, bool invert) {
    // Starts without a size, so the pass has to size it before the pixel can be read.
    PreviewRaster preview;
    ThresholdPass(OnePixel(red, green, blue), preview, threshold, invert);
    const uint32_t value = preview.Pixel(0, 0);
    EXPECT_TRUE(value == 0 || value == 0xFFFFFF) << std::hex << value;
    return value == 0;
}

// The cases sit on the edges of truncation and of the strict comparison. 255, 0, 1 sums to 256,
// whose third truncates to 85: black at 85, since 85 is not greater than itself, but white at 84.
TEST(ThresholdTest, BrightnessIsTheTruncatedMeanComparedStrictly) {
    struct Case {
        uint8_t r, g, b;
        int32_t threshold;
        bool black;  // without invert
    } cases[] = {
        {100, 100, 100, 100, true}, {100, 100, 100, 99, false},  {255, 0, 1, 85, true},
        {255, 0, 1, 84, false},     {255, 0, 0, 85, true},       {0, 255, 0, 84, false},
        {0, 0, 255, 85, true},      {1, 1, 0, 0, true},          {1, 1, 1, 0, false},
        {0, 0, 2, 0, true},         {255, 255, 255, 254, false}, {255, 255, 255, 255, true},
        {0, 0, 0, 0, true},         {0, 0, 0, 255, true},        {254, 255, 255, 254, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBlack(c.r, c.g, c.b, c.threshold, false), c.black)
            << int(c.r) << "," << int(c.g) << "," << int(c.b) << " at " << c.threshold;
        EXPECT_EQ(IsBlack(c.r, c.g, c.b, c.threshold, true), !c.black);
    }
}

TEST(ThresholdTest, EverySumAtEveryThresholdMatchesTheRule) {
    // Sums 0..765 as (s/3 + ...) spread over the channels; both passes agree.
    PreviewRaster picture(766, 1);
    for (int32_t sum = 0; sum <= 765; ++sum) {
        // Fills red first, then green, then blue, so no channel exceeds 255. Sum 600 becomes 255,
        // 255, 90.
        const int32_t r = std::min(sum, 255), g = std::min(sum - r, 255), b = sum - r - g;
        picture.SetPixel(
            sum, 0, Rgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
    }
    PreviewRaster preview;
    for (int32_t threshold = 0; threshold <= 255; ++threshold) {
        for (bool invert : {false, true}) {
            ThresholdPass(picture, preview, threshold, invert);
            // The in-place variant overwrites its input, so each round works on a copy and the
            // picture stays usable for the next threshold.
            PreviewRaster inPlace = picture.Clone();
            ThresholdInPlace(inPlace, threshold, invert);
            for (int32_t sum = 0; sum <= 765; ++sum) {
                // Sum 300 at threshold 100 gives 100 > 100, which is false: black without invert,
                // white with it.
                const bool black = (sum / 3 > threshold) == invert;
                ASSERT_EQ(preview.Pixel(sum, 0), black ? 0u : 0xFFFFFFu)
                    << sum << " at " << threshold;
                ASSERT_EQ(inPlace.Pixel(sum, 0), preview.Pixel(sum, 0));
            }
        }
    }
}

TEST(ThresholdTest, RebuildsFromThePictureEveryTimeAndLeavesItAlone) {
    // A fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 random(7);
    PreviewRaster picture(37, 11);  // odd width: rows carry padding
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 37; ++x) picture.SetPixel(x, y, random() & 0xFFFFFF);
    const PreviewRaster original = picture.Clone();

    PreviewRaster at100, preview;
    ThresholdPass(picture, at100, 100, false);
    // The preview passes through two other results before returning to threshold 100. A pass that
    // started from the old preview would fail: brightness 150 is black at 200 but must be white
    // again at 100.
    ThresholdPass(picture, preview, 200, false);
    ThresholdPass(picture, preview, 100, true);
    ThresholdPass(picture, preview, 100, false);
    EXPECT_EQ(preview.Width(), 37);
    EXPECT_EQ(preview.Height(), 11);
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            ASSERT_EQ(preview.Pixel(x, y), at100.Pixel(x, y));
            ASSERT_EQ(picture.Pixel(x, y), original.Pixel(x, y));
        }
}

TEST(ThresholdTest, VectorPathsMatchThePlainOneAtEveryWidth) {
    std::mt19937 random(11);
    // 600 bytes for the widest row of 200 pixels, plus 64 spare ones to expose overruns.
    std::vector<uint8_t> in(3 * 200 + 64);
    for (uint8_t& byte : in) byte = static_cast<uint8_t>(random());
    // Widths just below, at and above 16, 32 and 64 exercise whole blocks as well as leftover
    // pixels; 0 must write nothing.
    for (int32_t width : {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 200}) {
        for (int32_t threshold : {0, 84, 85, 127, 254, 255}) {
            for (bool invert : {false, true}) {
                std::vector<uint8_t> plain(in.size(), 0xAB);
                ThresholdRowEveryPath(in.data(), plain.data(), width, threshold, invert, 0);
                for (int path : {1, 2}) {
                    std::vector<uint8_t> out(in.size(), 0xAB);
                    ThresholdRowEveryPath(in.data(), out.data(), width, threshold, invert, path);
                    // Compares the whole buffers, so the untouched 0xAB bytes after the row count
                    // too.
                    ASSERT_EQ(out, plain)
                        << "path " << path << " width " << width << " at " << threshold;
                    std::vector<uint8_t> inPlace = in;  // in place, as the converter runs it
                    ThresholdRowEveryPath(inPlace.data(), inPlace.data(), width, threshold, invert,
                                          path);
                    ASSERT_TRUE(
                        std::equal(inPlace.begin(), inPlace.begin() + 3 * width, plain.begin()));
                    // In place, the bytes after the row are input rather than 0xAB, so they are
                    // compared with the input separately.
                    ASSERT_TRUE(std::equal(inPlace.begin() + 3 * width, inPlace.end(),
                                           in.begin() + 3 * width))
                        << "wrote past the row";
                }
            }
        }
    }
}

// The cells of a colour row: 1 exactly where the preview pixel is black, on
// every path and at every width, and nothing written past the row.
TEST(ThresholdTest, CellsAreThePreviewsBlackPixelsOnEveryPath) {
    std::mt19937 random(13);
    std::vector<uint8_t> in(3 * 200 + 64);
    for (uint8_t& byte : in) byte = static_cast<uint8_t>(random());
    for (int32_t width : {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 200}) {
        for (int32_t threshold : {0, 84, 85, 127, 254, 255}) {
            for (bool invert : {false, true}) {
                // One byte per pixel is enough to compare with later, because a preview pixel has
                // either 0 or 255 in all three channels.
                std::vector<uint8_t> preview(in.size());
                ThresholdRowEveryPath(in.data(), preview.data(), width, threshold, invert, 0);
                for (int path : {0, 1, 2}) {
                    std::vector<uint8_t> cells(static_cast<size_t>(width) + 32, 0xAB);
                    ThresholdRowToCellsEveryPath(in.data(), cells.data(), width, threshold, invert,
                                                 path);
                    for (int32_t x = 0; x < width; ++x)
                        ASSERT_EQ(cells[static_cast<size_t>(x)], preview[3 * x] == 0 ? 1 : 0)
                            << "path " << path << " width " << width << " x " << x << " at "
                            << threshold;
                    for (size_t i = static_cast<size_t>(width); i < cells.size(); ++i)
                        ASSERT_EQ(cells[i], 0xAB) << "wrote past the row, path " << path;
                }
                // The extra byte keeps the buffer from being empty at width 0.
                std::vector<uint8_t> chosen(static_cast<size_t>(width) + 1);
                // The entry point without a path argument must give the same cells.
                ThresholdRowToCells(in.data(), chosen.data(), width, threshold, invert);
                for (int32_t x = 0; x < width; ++x)
                    ASSERT_EQ(chosen[static_cast<size_t>(x)], preview[3 * x] == 0 ? 1 : 0);
            }
        }
    }
}

TEST(ThresholdTest, EmptyPictureGivesEmptyPreview) {
    // Begins at 4 × 4 so that a pass returning early on an empty picture, without resizing the
    // preview, would be caught.
    PreviewRaster preview(4, 4);
    ThresholdPass(PreviewRaster(), preview, 127, false);
    EXPECT_EQ(preview.Width(), 0);
    EXPECT_EQ(preview.Height(), 0);
}

}  // namespace
}  // namespace pixoran
