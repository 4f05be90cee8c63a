/*
 * Pins the byte layout of PreviewRaster's rows, the independence of its clones, and its behaviour
 * at zero size and beyond the allocation limit.
 */
#include "pixoran/core/preview_raster.h"

#include <gtest/gtest.h>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"

namespace pixoran {
namespace {

TEST(PreviewRasterTest, RowsArePaddedToFourBytesAndHoldBlueGreenRed) {
    PreviewRaster raster(5, 2);
    // Five pixels of three bytes take 15, rounded up to 16.
    EXPECT_EQ(raster.Stride(), 16u);
    EXPECT_EQ(raster.Row(1) - raster.Row(0), 16);
    raster.Fill(0);
    raster.SetPixel(4, 1, Rgb(0x11, 0x22, 0x33));
    // Pixel 4 starts at byte 4 * 3 = 12 of its row.
    const uint8_t* p = raster.Row(1) + 12;
    EXPECT_EQ(p[0], 0x33);  // blue
    EXPECT_EQ(p[1], 0x22);  // green
    EXPECT_EQ(p[2], 0x11);  // red
    EXPECT_EQ(raster.Pixel(4, 1), 0x332211u);
}

TEST(PreviewRasterTest, CloneOwnsItsBytes) {
    PreviewRaster raster(3, 3);
    raster.Fill(7);
    PreviewRaster copy = raster.Clone();
    copy.Fill(9);
    EXPECT_EQ(raster.Row(2)[8], 7);
    EXPECT_EQ(copy.Width(), 3);
}

TEST(PreviewRasterTest, EmptyAndOversizedRasters) {
    PreviewRaster empty(0, 0);
    EXPECT_TRUE(empty.Empty());
    SetAllocationLimit(1 << 20);
    // At three bytes a pixel this needs 3,000,000 bytes, over the limit of 1,048,576.
    EXPECT_THROW(PreviewRaster(1000, 1000), EOutOfMemory);
    EXPECT_THROW(PreviewRaster(INT32_MAX, INT32_MAX), EOutOfMemory);
    SetAllocationLimit(0);
}

}  // namespace
}  // namespace pixoran
