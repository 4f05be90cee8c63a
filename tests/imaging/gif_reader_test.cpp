// The GIF reader: the first frame on the logical screen, against giflib's
// own whole-file decode (DGifSlurp) of the same files; transparency in the
// background colour or the window colour; damaged and hostile files.
#include <gif_lib.h>
#include <gtest/gtest.h>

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

constexpr uint32_t kWindowColour = Rgb(10, 20, 30);

PreviewRaster ReadGifFile(const std::string& path, uint32_t windowColour = kWindowColour) {
    InputFile file(path);
    return ReadGif(file, windowColour);
}

void SetPixel(PreviewRaster& raster, int32_t x, int32_t y, uint8_t red, uint8_t green,
              uint8_t blue) {
    uint8_t* p = raster.Row(y) + 3 * x;
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

// What the first frame must give, built from giflib's slurped file: the
// screen in the background colour (window colour without a global table), the
// frame's pixels at their place, transparent ones in that same colour.
PreviewRaster Expected(const std::string& path, uint32_t windowColour) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr) << path;
    if (gif == nullptr) return {};
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << path;
    PreviewRaster raster(gif->SWidth, gif->SHeight);
    uint8_t fill[3] = {uint8_t(windowColour), uint8_t(windowColour >> 8),
                       uint8_t(windowColour >> 16)};
    if (gif->SColorMap != nullptr) {
        const GifColorType c = gif->SColorMap->Colors[gif->SBackGroundColor];
        fill[0] = c.Red;
        fill[1] = c.Green;
        fill[2] = c.Blue;
    }
    for (int32_t y = 0; y < raster.Height(); ++y)
        for (int32_t x = 0; x < raster.Width(); ++x)
            SetPixel(raster, x, y, fill[0], fill[1], fill[2]);
    const SavedImage& frame = gif->SavedImages[0];
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &control);
    const ColorMapObject* map =
        frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
    for (int fy = 0; fy < frame.ImageDesc.Height; ++fy)
        for (int fx = 0; fx < frame.ImageDesc.Width; ++fx) {
            const int x = frame.ImageDesc.Left + fx;
            const int y = frame.ImageDesc.Top + fy;
            if (x >= raster.Width() || y >= raster.Height()) continue;
            const int index = frame.RasterBits[fy * frame.ImageDesc.Width + fx];
            if (index == control.TransparentColor) {
                SetPixel(raster, x, y, fill[0], fill[1], fill[2]);
            } else if (map == nullptr) {
                const uint8_t v = index == 0 ? 0 : 255;
                SetPixel(raster, x, y, v, v, v);
            } else if (index < map->ColorCount) {
                const GifColorType c = map->Colors[index];
                SetPixel(raster, x, y, c.Red, c.Green, c.Blue);
            } else {
                SetPixel(raster, x, y, 0, 0, 0);
            }
        }
    DGifCloseFile(gif, &error);
    return raster;
}

class GifFramesTest : public testing::TestWithParam<const char*> {};

TEST_P(GifFramesTest, FirstFrameMatchesGiflibsWholeFileDecode) {
    const std::string path = DataPath(GetParam());
    EXPECT_EQ(FirstDifference(ReadGifFile(path), Expected(path, kWindowColour)), "");
}

INSTANTIATE_TEST_SUITE_P(Files, GifFramesTest,
                         testing::Values("gif/porsche.gif", "gif/solid2.gif", "gif/treescap.gif",
                                         "gif/treescap-interlaced.gif", "gif/x-trans.gif",
                                         "gif/welcome2.gif", "gif/chi.gif",
                                         "gif/first_frame_transparency.gif",
                                         "gif/large-gif-anim-combine.gif",
                                         "gif/missing_background.gif", "gif/no_palette.gif"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return pixoran::test::TestNameOf(info.param);
                         });

// Made here (tests/data/gif/make_gifs.py): an interlaced frame cut by the
// screen's right and bottom edges, with a transparent index.
INSTANTIATE_TEST_SUITE_P(MadeFiles, GifFramesTest, testing::Values("gif/made/edge_interlaced.gif"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return pixoran::test::TestNameOf(info.param);
                         });

uint32_t ColourAt(const PreviewRaster& raster, int32_t x, int32_t y) { return raster.Pixel(x, y); }

int CountColour(const PreviewRaster& raster, uint32_t colour, int32_t fromX = 0) {
    int count = 0;
    for (int32_t y = 0; y < raster.Height(); ++y)
        for (int32_t x = fromX; x < raster.Width(); ++x) count += raster.Pixel(x, y) == colour;
    return count;
}

TEST(GifReaderTest, TransparentPixelsTakeTheGlobalBackgroundColour) {
    // Screen 75 × 50, frame at x = 25; transparent index 1 is red, the
    // background index 0 green: transparency shows green, never red.
    const PreviewRaster raster = ReadGifFile(DataPath("gif/first_frame_transparency.gif"));
    EXPECT_EQ(CountColour(raster, Rgb(255, 0, 0)), 0);
    EXPECT_GT(CountColour(raster, Rgb(0, 255, 0), 25), 0);
    // Transparent index 7, background #d3dcde; the screen outside the frame
    // at (370, 130) takes the same colour.
    const PreviewRaster large = ReadGifFile(DataPath("gif/large-gif-anim-combine.gif"));
    EXPECT_EQ(ColourAt(large, 0, 0), Rgb(0xd3, 0xdc, 0xde));
    EXPECT_EQ(ColourAt(large, 369, 999), Rgb(0xd3, 0xdc, 0xde));
    EXPECT_EQ(ColourAt(large, 999, 129), Rgb(0xd3, 0xdc, 0xde));
}

TEST(GifReaderTest, WithoutGlobalTableTransparentPixelsTakeTheWindowColour) {
    const std::string path = DataPath("gif/missing_background.gif");
    EXPECT_GT(CountColour(ReadGifFile(path, Rgb(1, 2, 3)), Rgb(1, 2, 3)), 0);
    EXPECT_GT(CountColour(ReadGifFile(path, Rgb(255, 255, 255)), Rgb(255, 255, 255)), 0);
    EXPECT_EQ(CountColour(ReadGifFile(path, Rgb(255, 255, 255)), Rgb(1, 2, 3)), 0);
}

TEST(GifReaderTest, InterlacedFrameGivesTheSamePixels) {
    EXPECT_EQ(FirstDifference(ReadGifFile(DataPath("gif/treescap-interlaced.gif")),
                              ReadGifFile(DataPath("gif/treescap.gif"))),
              "");
}

std::vector<uint8_t> GifScreen(uint16_t width, uint16_t height) {
    return {'G',
            'I',
            'F',
            '8',
            '9',
            'a',
            uint8_t(width),
            uint8_t(width >> 8),
            uint8_t(height),
            uint8_t(height >> 8),
            0,
            0,
            0};
}

TEST(GifReaderTest, ScreenClaimingMoreThanTheFileHoldsIsRefusedBeforeAllocating) {
    std::vector<uint8_t> bytes = GifScreen(65535, 65535);
    bytes.push_back(';');
    TempFile file(bytes, ".gif");
    AllocationLimitScope limit(1 << 20);
    try {
        ReadGifFile(file.Path());
        FAIL() << "loaded";
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), "Invalid GIF data");
    }
}

TEST(GifReaderTest, FileWithoutFrameIsTheEmptyScreen) {
    std::vector<uint8_t> bytes = GifScreen(3, 2);
    bytes.push_back(';');
    TempFile file(bytes, ".gif");
    const PreviewRaster raster = ReadGifFile(file.Path(), Rgb(7, 8, 9));
    ASSERT_EQ(raster.Width(), 3);
    ASSERT_EQ(raster.Height(), 2);
    EXPECT_EQ(CountColour(raster, Rgb(7, 8, 9)), 6);
}

TEST(GifReaderTest, ShortOrForeignFilesFailWithTheSignatureMessage) {
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{'G', 'I', 'F'},
          std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0}}) {
        TempFile file(bytes, ".gif");
        try {
            ReadGifFile(file.Path());
            ADD_FAILURE() << bytes.size() << " bytes loaded";
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), "Invalid GIF signature");
        }
    }
}

TEST(GifReaderTest, PictureTooLargeForMemoryFailsWithOutOfMemory) {
    AllocationLimitScope limit(64 << 10);  // solid2.gif needs 750 KiB
    EXPECT_THROW(ReadGifFile(DataPath("gif/solid2.gif")), EOutOfMemory);
}

TEST(GifReaderTest, DamagedCopiesLoadOrFailCleanly) {
    const auto read = [](InputFile& file) { return ReadGif(file, kWindowColour); };
    EXPECT_GT(SweepDamagedCopies(ReadBytes(DataPath("gif/treescap-interlaced.gif")), read, 1), 0);
    EXPECT_GT(SweepDamagedCopies(ReadBytes(DataPath("gif/welcome2.gif")), read, 61), 0);
}

// A 5000 × 5000 screen with a 40 × 30 frame in a file of 126 bytes
// (tests/data/gif/make_gifs.py): the screen around the frame needs no data,
// so the file justifies the picture. It loads whole where memory allows; where
// it does not, the whole picture fails with "Out of memory", never with
// "Invalid GIF data", and its rows still read one at a time.
TEST(GifReaderTest, LargeScreenWithSmallFrameIsValid) {
    const std::string path = DataPath("gif/made/big_screen.gif");
    const uint32_t colours[4] = {Rgb(0, 0, 0), Rgb(200, 220, 240), Rgb(255, 255, 255),
                                 Rgb(90, 30, 10)};
    const PreviewRaster raster = ReadGifFile(path);
    ASSERT_EQ(raster.Width(), 5000);
    ASSERT_EQ(raster.Height(), 5000);
    for (const auto& [x, y] :
         {std::pair{0, 0}, {4999, 4999}, {999, 2000}, {1040, 2015}, {1020, 2030}})
        EXPECT_EQ(ColourAt(raster, x, y), colours[1]) << x << ", " << y;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(ColourAt(raster, 1000 + x, 2000 + y), colours[(x + 2 * y) % 4])
                << x << ", " << y;

    AllocationLimitScope limit(16 << 20);  // the raster needs 75 MB
    EXPECT_THROW(ReadGifFile(path), EOutOfMemory);
    InputFile file(path);
    const std::unique_ptr<PictureRows> rows = OpenGifRows(file, kWindowColour);
    for (int32_t y = 0; y < rows->Height(); ++y) {
        const uint8_t* row = rows->NextRow();
        if (y == 2029) {
            for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(row[1000 + x], (x + 2 * 29) % 4) << x;
        }
    }
}

}  // namespace
}  // namespace pixoran
