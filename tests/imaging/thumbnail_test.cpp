#include "pixoran/imaging/thumbnail.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/imaging/picture_writer.h"
#include "test_util.h"

namespace pixoran {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A picture whose pixel (x, y) has the grey value grey(x, y).
PreviewRaster Greys(int32_t width, int32_t height, uint8_t (*grey)(int32_t, int32_t)) {
    PreviewRaster picture(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = grey(x, y);
            picture.SetPixel(x, y, Rgb(v, v, v));
        }
    return picture;
}

uint8_t GreyOf(const PreviewRaster& picture, int32_t x, int32_t y) {
    return static_cast<uint8_t>(picture.Pixel(x, y) & 0xFF);
}

void AppendChunk(std::string& png, const char* type, const std::string& data) {
    const auto length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(length >> shift);
    const std::string body = std::string(type, 4) + data;
    png += body;
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(crc >> shift);
}

// A 1-bit grey PNG of width × height, as mask pictures come: thin lines on a
// white ground. Small as a file, huge as a 24-bit raster.
std::string LineArtPng(uint32_t width, uint32_t height) {
    std::string header;
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(value >> shift);
    header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no interlace
    const size_t rowBytes = 1 + (width + 7) / 8;
    std::string row(rowBytes, '\xFF');
    row[0] = 0;  // filter: none
    z_stream stream{};
    deflateInit(&stream, 9);
    std::string compressed;
    std::vector<unsigned char> out(1 << 16);
    for (uint32_t y = 0; y < height; ++y) {
        // A black line every 64 rows, and a black dot moving along the others.
        std::string line = row;
        if (y % 64 == 0)
            std::fill(line.begin() + 1, line.end(), '\0');
        else
            line[1 + (y * 7) % (rowBytes - 1)] = '\x7F';
        stream.next_in = reinterpret_cast<Bytef*>(line.data());
        stream.avail_in = static_cast<uInt>(line.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", compressed);
    AppendChunk(png, "IEND", "");
    return png;
}

TEST(ShrinkBlockTest, AveragesThePixelsEachTargetPixelCovers) {
    // Columns 0..5 of grey x × 10 + y; the block from (1, 1), 4 × 2, halved.
    const PreviewRaster picture =
        Greys(6, 4, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 10 + y); });
    const PreviewRaster shrunk = ShrinkBlock(picture, {1, 1, 4, 2}, 2, 1);
    ASSERT_EQ(shrunk.Width(), 2);
    ASSERT_EQ(shrunk.Height(), 1);
    // (11 + 21 + 12 + 22) / 4 = 16.5, rounded to 17; (31 + 41 + 32 + 42) / 4 = 36.5 → 37.
    EXPECT_EQ(GreyOf(shrunk, 0, 0), 17);
    EXPECT_EQ(GreyOf(shrunk, 1, 0), 37);
}

TEST(ShrinkBlockTest, KeepsOnePixelLinesAsGrey) {
    // One black column in eight white ones shrunk by 3 in each direction.
    const PreviewRaster picture =
        Greys(9, 9, [](int32_t x, int32_t) -> uint8_t { return x == 4 ? 0 : 255; });
    const PreviewRaster shrunk = ShrinkBlock(picture, {0, 0, 9, 9}, 3, 3);
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(GreyOf(shrunk, 0, y), 255);
        EXPECT_EQ(GreyOf(shrunk, 1, y), 170);  // two thirds white
        EXPECT_EQ(GreyOf(shrunk, 2, y), 255);
    }
}

TEST(ShrinkBlockTest, TakesEveryStepthPixelOfAHugeBlock) {
    // Grey 10 × x: with step 4 only columns 0 and 4 (and rows 0 and 4) count.
    const PreviewRaster picture =
        Greys(8, 8, [](int32_t x, int32_t) { return static_cast<uint8_t>(10 * x); });
    EXPECT_EQ(GreyOf(ShrinkBlock(picture, {0, 0, 8, 8}, 2, 2, 1), 0, 0), 15);
    EXPECT_EQ(GreyOf(ShrinkBlock(picture, {0, 0, 8, 8}, 2, 2, 4), 1, 1), 40);
    // A target column no taken pixel falls in takes the pixel at its start.
    const PreviewRaster sparse = ShrinkBlock(picture, {0, 0, 8, 8}, 4, 1, 4);
    EXPECT_EQ(GreyOf(sparse, 0, 0), 0);
    EXPECT_EQ(GreyOf(sparse, 1, 0), 20);
    EXPECT_EQ(GreyOf(sparse, 2, 0), 40);
    EXPECT_EQ(GreyOf(sparse, 3, 0), 60);
}

TEST(ThumbnailSizeTest, FitsTheSideKeepingTheShapeNeverEnlarging) {
    struct Case {
        int32_t width, height, maxSide, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {320, 200, 160, 160, 100},
        {200, 320, 160, 100, 160},
        {100, 50, 160, 100, 50},
        {10000, 1, 160, 160, 1},
        {1, 10000, 160, 1, 160},
        {0, 5, 160, 0, 0},
        {2147483647, 2147483647, 160, 160, 160},
    };
    for (const Case& c : cases) {
        const ThumbnailSize size = ThumbnailSizeFor(c.width, c.height, c.maxSide);
        EXPECT_EQ(size.width, c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, c.expectedHeight) << c.width << " x " << c.height;
    }
}

class MakeThumbnailTest : public ::testing::Test {
  protected:
    TempDir dir_;
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
};

TEST_F(MakeThumbnailTest, ShrinksThePictureAndTellsItsSize) {
    const PreviewRaster picture =
        Greys(320, 200, [](int32_t x, int32_t) -> uint8_t { return x < 160 ? 0 : 255; });
    WriteBitmapFile(picture, PathOf("chip.BMP"));
    const Thumbnail thumbnail = MakeThumbnail(PathOf("chip.BMP"), {});
    EXPECT_FALSE(thumbnail.tooLarge);
    EXPECT_EQ(thumbnail.pictureWidth, 320);
    EXPECT_EQ(thumbnail.pictureHeight, 200);
    ASSERT_EQ(thumbnail.picture.Width(), 160);
    ASSERT_EQ(thumbnail.picture.Height(), 100);
    EXPECT_EQ(GreyOf(thumbnail.picture, 79, 50), 0);
    EXPECT_EQ(GreyOf(thumbnail.picture, 80, 50), 255);

    // A picture as small as the thumbnail is the thumbnail.
    const PreviewRaster small =
        Greys(3, 2, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 50 + y); });
    WriteBitmapFile(small, PathOf("small.bmp"));
    const Thumbnail same = MakeThumbnail(PathOf("small.bmp"), {});
    ASSERT_EQ(same.picture.Width(), 3);
    ASSERT_EQ(same.picture.Height(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(same.picture.Pixel(x, y), small.Pixel(x, y));
}

TEST_F(MakeThumbnailTest, GivesUpOnLargeFilesAndPicturesBeforeReadingThem) {
    WriteBitmapFile(Greys(100, 100, [](int32_t, int32_t) -> uint8_t { return 9; }),
                    PathOf("block.bmp"));
    ThumbnailOptions options;
    options.maxFileBytes = 1000;
    EXPECT_TRUE(MakeThumbnail(PathOf("block.bmp"), options).tooLarge);
    options = {};
    options.maxPictureBytes = 10000;  // 100 × 100 needs 30000
    const Thumbnail refused = MakeThumbnail(PathOf("block.bmp"), options);
    EXPECT_TRUE(refused.tooLarge);
    EXPECT_TRUE(refused.picture.Empty());
    EXPECT_EQ(refused.pictureWidth, 0);

    // A mask picture of 20000 × 20000 pixels in a small file would take 1.2 GB
    // as a raster: refused as its raster is asked for, the file barely read.
    WriteFile(dir_ / "wafer.png", LineArtPng(20000, 20000));
    EXPECT_LT(ReadFile(dir_ / "wafer.png").size(), size_t{1} << 20);
    EXPECT_TRUE(MakeThumbnail(PathOf("wafer.png"), {}).tooLarge);
    // The limit was the thumbnail's only: the loader itself is not held to it.
    EXPECT_NO_THROW(AllocateBytes(size_t{65} << 20));
}

TEST_F(MakeThumbnailTest, FailsAsTheLoaderDoes) {
    WriteFile(dir_ / "notes.txt", "text");
    WriteFile(dir_ / "broken.bmp", "GIF89a");
    const struct {
        std::string name;
        std::string messageStart;
    } cases[] = {
        {"notes.txt", "Unknown picture file extension (.txt)"},
        {"broken.bmp", "Bitmap image is not valid"},
        {"absent.png", "Cannot open file \""},
    };
    for (const auto& c : cases) {
        try {
            MakeThumbnail(PathOf(c.name), {});
            ADD_FAILURE() << c.name << " made a thumbnail";
        } catch (const PixoranError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.messageStart, 0), 0u)
                << c.name << ": " << error.what();
        }
    }
}

}  // namespace
}  // namespace pixoran
