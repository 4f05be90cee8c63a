// The TIFF reader against libtiff's whole-picture RGBA read of the same files
// (the colours must agree, whether we convert scanlines ourselves or read
// libtiff's RGBA in bands), alpha ignored without premultiplying, bottom-up
// files, no full-size buffer beside the raster, "Invalid image" for
// everything else, and silence.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "reader_test_support.h"
#include "readers.h"
#include "test_util.h"

namespace pixoran {
namespace {

using namespace testing_support;

PreviewRaster ReadTiffFile(const std::string& path) {
    InputFile file(path);
    return ReadTiff(file);
}

// libtiff's own conversion of the whole first directory, top row first.
PreviewRaster Reference(const std::string& path) {
    TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    PreviewRaster raster;
    if (tiff != nullptr) {
        uint32_t width = 0;
        uint32_t height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::vector<uint32_t> pixels(size_t(width) * height);
        if (TIFFReadRGBAImageOriented(tiff, width, height, pixels.data(), ORIENTATION_TOPLEFT, 1) ==
            1) {
            raster = PreviewRaster(int32_t(width), int32_t(height));
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t p = pixels[size_t(y) * width + x];
                    uint8_t* q = raster.Row(int32_t(y)) + 3 * x;
                    q[0] = uint8_t(TIFFGetB(p));
                    q[1] = uint8_t(TIFFGetG(p));
                    q[2] = uint8_t(TIFFGetR(p));
                }
        }
        TIFFClose(tiff);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    EXPECT_FALSE(raster.Empty()) << "libtiff cannot read " << path;
    return raster;
}

class TiffColoursTest : public testing::TestWithParam<const char*> {};

TEST_P(TiffColoursTest, ColoursAreLibtiffsWholePictureColours) {
    const std::string path = DataPath(GetParam());
    EXPECT_EQ(FirstDifference(ReadTiffFile(path), Reference(path)), "");
}

// Files without unassociated alpha (libtiff's whole-picture read would
// premultiply that; see UnassociatedAlphaIsNotPremultiplied).
INSTANTIATE_TEST_SUITE_P(Files, TiffColoursTest,
                         testing::Values("tiff/minisblack-1c-8b.tiff", "tiff/miniswhite-1c-1b.tiff",
                                         "tiff/palette-1c-8b.tiff", "tiff/rgb-3c-8b.tiff",
                                         "tiff/rgb-3c-16b.tiff", "tiff/minisblack-2c-8b-alpha.tiff",
                                         "tiff/quad-tile.jpg.tiff", "tiff/testfax4.tiff",
                                         "tiff/lzw-single-strip.tiff", "tiff/hopper_lzw.tif",
                                         "tiff/tiff_adobe_deflate.tif", "tiff/multipage.tiff",
                                         "tiff/tiff_16bit_RGBa.tiff",
                                         "tiff/tiff_strip_cmyk_jpeg.tif",
                                         "tiff/made/bottom_up_strips.tiff"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return pixoran::test::TestNameOf(info.param);
                         });

// BigTIFF files (64-bit offsets), made here by tests/data/tiff/make_bigtiff.py,
// in strips and in tiles: read like the others, on the scanline path.
INSTANTIATE_TEST_SUITE_P(BigTiff, TiffColoursTest,
                         testing::Values("tiff/made/bigtiff_rgb.tif",
                                         "tiff/made/bigtiff_bilevel.tif",
                                         "tiff/made/tiled_bilevel.tif", "tiff/made/tiled_grey.tif"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return pixoran::test::TestNameOf(info.param);
                         });

TEST(TiffReaderTest, BigTiffGivesItsStoredColours) {
    const PreviewRaster rgb = ReadTiffFile(DataPath("tiff/made/bigtiff_rgb.tif"));
    ASSERT_EQ(rgb.Width(), 23);
    ASSERT_EQ(rgb.Height(), 17);
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 23; ++x)
            ASSERT_EQ(rgb.Pixel(x, y), Rgb(uint8_t(10 * x), uint8_t(15 * y), uint8_t(x * y)))
                << x << ", " << y;
    for (const char* file : {"tiff/made/bigtiff_bilevel.tif", "tiff/made/tiled_bilevel.tif"}) {
        const PreviewRaster bilevel = ReadTiffFile(DataPath(file));
        ASSERT_EQ(bilevel.Width(), 37) << file;
        ASSERT_EQ(bilevel.Height(), 19) << file;
        for (int32_t y = 0; y < 19; ++y)
            for (int32_t x = 0; x < 37; ++x)
                ASSERT_EQ(bilevel.Pixel(x, y), (x + y) % 3 == 0 ? Rgb(0, 0, 0) : Rgb(255, 255, 255))
                    << file << " " << x << ", " << y;
    }
    // Tiles of 16 × 16, the right and bottom ones reaching past the picture.
    const PreviewRaster grey = ReadTiffFile(DataPath("tiff/made/tiled_grey.tif"));
    ASSERT_EQ(grey.Width(), 23);
    ASSERT_EQ(grey.Height(), 17);
    for (int32_t y = 0; y < 17; ++y)
        for (int32_t x = 0; x < 23; ++x) {
            const auto v = static_cast<uint8_t>((7 * x + 11 * y) % 256);
            ASSERT_EQ(grey.Pixel(x, y), Rgb(v, v, v)) << x << ", " << y;
        }
}

TEST(TiffReaderTest, UnassociatedAlphaIsNotPremultiplied) {
    // Every pixel is stored as red 200, green 100, blue 50 at alpha 50 %.
    const PreviewRaster raster = ReadTiffFile(DataPath("tiff/made/unassociated_alpha.tiff"));
    ASSERT_EQ(raster.Width(), 8);
    ASSERT_EQ(raster.Height(), 6);
    for (int32_t y = 0; y < raster.Height(); ++y)
        for (int32_t x = 0; x < raster.Width(); ++x)
            ASSERT_EQ(raster.Pixel(x, y), Rgb(200, 100, 50)) << x << ", " << y;
}

TEST(TiffReaderTest, BottomUpFileArrivesTopRowFirst) {
    // Stored bottom-up in strips of 4 rows: the bands must land mirrored.
    const PreviewRaster raster = ReadTiffFile(DataPath("tiff/made/bottom_up_strips.tiff"));
    const PreviewRaster reference = Reference(DataPath("tiff/made/bottom_up_strips.tiff"));
    ASSERT_EQ(FirstDifference(raster, reference), "");
    // And not simply the stored order: the first stored row is the bottom one.
    EXPECT_NE(
        std::memcmp(raster.Row(0), raster.Row(raster.Height() - 1), 3 * size_t(raster.Width())), 0);
}

TEST(TiffReaderTest, SingleStripPictureNeedsNoBufferAsLargeAsTheRaster) {
    // 24 megapixels in one LZW strip: under a limit of exactly the raster's
    // size, any second buffer of picture size (a whole decoded strip, a
    // full-size RGBA band) would fail with EOutOfMemory.
    const size_t rasterBytes = PreviewRaster::StrideFor(7795) * 3122;
    AllocationLimitScope limit(rasterBytes);
    const PreviewRaster raster = ReadTiffFile(DataPath("tiff/lzw-single-strip.tiff"));
    EXPECT_EQ(raster.Width(), 7795);
    EXPECT_EQ(raster.Height(), 3122);
}

void AppendLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// A little-endian TIFF with one uncompressed 8-bit grey strip of the given
// size, whose strip holds only a few bytes.
std::vector<uint8_t> GreyTiffClaiming(uint32_t width, uint32_t height) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                             {259, 3, 1},     {262, 3, 1},      {273, 4, 8 + 2 + 10 * 12 + 4},
                             {277, 3, 1},     {278, 4, height}, {279, 4, 16},
                             {284, 3, 1}};
    std::vector<uint8_t> bytes = {'I', 'I', 42, 0};
    AppendLe(bytes, 8, 4);
    AppendLe(bytes, 10, 2);
    for (const Entry& e : entries) {
        AppendLe(bytes, e.tag, 2);
        AppendLe(bytes, e.type, 2);
        AppendLe(bytes, 1, 4);
        AppendLe(bytes, e.value, 4);
    }
    AppendLe(bytes, 0, 4);
    bytes.resize(bytes.size() + 16, 0x80);
    return bytes;
}

TEST(TiffReaderTest, SmallHandMadeFileLoads) {
    TempFile file(GreyTiffClaiming(4, 4), ".tif");
    const PreviewRaster raster = ReadTiffFile(file.Path());
    ASSERT_EQ(raster.Width(), 4);
    ASSERT_EQ(raster.Height(), 4);
    EXPECT_EQ(raster.Pixel(3, 3), Rgb(0x80, 0x80, 0x80));
}

TEST(TiffReaderTest, HeaderClaimingMoreThanTheFileHoldsIsRefusedBeforeAllocating) {
    AllocationLimitScope limit(1 << 20);
    for (const auto& [width, height] :
         {std::pair<uint32_t, uint32_t>{60000, 60000}, {0x7fffffff, 3}}) {
        TempFile file(GreyTiffClaiming(width, height), ".tif");
        try {
            ReadTiffFile(file.Path());
            ADD_FAILURE() << width << " x " << height << " loaded";
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), "Invalid image");
        }
    }
}

TEST(TiffReaderTest, PictureTooLargeForMemoryFailsWithOutOfMemory) {
    AllocationLimitScope limit(64 << 10);  // the raster of this 278 × 374 picture needs 305 KiB
    EXPECT_THROW(ReadTiffFile(DataPath("tiff/tiff_adobe_deflate.tif")), EOutOfMemory);
}

TEST(TiffReaderTest, LibtiffMessagesNeverReachTheTerminal) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (const char* name :
         {"tiff/seek_too_large.tif", "tiff/rgb-3c-8b_cut.tiff", "tiff/tiff_adobe_deflate_cut.tif",
          "tiff/text_named_tif.tif", "tiff/tiff_strip_cmyk_jpeg.tif", "tiff/quad-tile.jpg.tiff"}) {
        try {
            ReadTiffFile(DataPath(name));
        } catch (const EInvalidGraphic&) {
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TiffReaderTest, DamagedCopiesLoadOrFailWithInvalidImage) {
    const Reader read = [](InputFile& file) {
        try {
            return ReadTiff(file);
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), "Invalid image");
            throw;
        }
    };
    EXPECT_GT(SweepDamagedCopies(ReadBytes(DataPath("tiff/multipage.tiff")), read, 1), 0);
    EXPECT_GT(SweepDamagedCopies(ReadBytes(DataPath("tiff/hopper_lzw.tif")), read, 97), 0);
    EXPECT_GT(SweepDamagedCopies(ReadBytes(DataPath("tiff/quad-tile.jpg.tiff")), read, 131), 0);
}

}  // namespace
}  // namespace pixoran
