// The threshold stage: for rows of every form and colour tables of every
// kind, its cells are exactly the black pixels of the window's preview of the
// same colours; 1-bit rows stay bits (copied, inverted or constant) with the
// bits past the row's end clear. And a picture's cells, row by row, against
// the whole-picture load and threshold pass.
#include "pixoran/imaging/cell_stage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/threshold.h"
#include "reader_test_support.h"

namespace pixoran {
namespace {

using testing_support::DataPath;

// The preview's rule on one colour: black (a feature) when the brightness is
// at most the threshold, the other way round with invert.
bool PreviewBlack(const uint8_t* bgr, int32_t threshold, bool invert) {
    return ((bgr[0] + bgr[1] + bgr[2]) / 3 <= threshold) != invert;
}

// Cells as one 0/1 value per pixel, whatever their form.
std::vector<int> CellValues(const CellRow& row, int32_t width) {
    std::vector<int> values;
    for (int32_t x = 0; x < width; ++x)
        values.push_back(row.form == CellForm::Bytes ? row.cells[x] != 0
                                                     : (row.cells[x / 8] >> (7 - x % 8)) & 1);
    return values;
}

struct TableCase {
    const char* name;
    PixelForm form;
    // Bits1: the first two entries, black or white each, give every rule.
    uint32_t colour0;
    uint32_t colour1;
};

TEST(ThresholdStageTest, CellsAreThePreviewsBlackPixelsForEveryForm) {
    std::mt19937 random(5);
    const TableCase cases[] = {
        {"bits, 0 white 1 black", PixelForm::Bits1, 0xFFFFFF, 0x000000},
        {"bits, 0 black 1 white", PixelForm::Bits1, 0x000000, 0xFFFFFF},
        {"bits, both black", PixelForm::Bits1, 0x101010, 0x000000},
        {"bits, both white", PixelForm::Bits1, 0xFFFFFF, 0xF0F0F0},
        {"indices", PixelForm::Index8, 0, 0},
        {"colour", PixelForm::Bgr24, 0, 0},
    };
    for (const TableCase& c : cases) {
        ColourTable colours{};
        for (uint8_t& byte : colours) byte = static_cast<uint8_t>(random());
        if (c.form == PixelForm::Bits1) {
            for (int k = 0; k < 3; ++k) {
                colours[k] = static_cast<uint8_t>(c.colour0 >> (8 * k));
                colours[3 + k] = static_cast<uint8_t>(c.colour1 >> (8 * k));
            }
        }
        for (int32_t width : {1, 7, 8, 9, 63, 64, 65, 130}) {
            const size_t bytes = PixelRowBytes(c.form, width);
            for (int32_t threshold : {0, 85, 127, 255}) {
                for (bool invert : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width) +
                                 ", threshold " + std::to_string(threshold) +
                                 (invert ? ", inverted" : ""));
                    ThresholdStage stage(threshold, invert);
                    stage.Begin(width, 3, c.form, colours);
                    for (int32_t y = 0; y < 3; ++y) {
                        std::vector<uint8_t> pixels(bytes);
                        for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
                        std::vector<uint8_t> bgr(3 * static_cast<size_t>(width));
                        RowToBgr(c.form, pixels.data(), width, colours, bgr.data());
                        std::vector<int> expected;
                        for (int32_t x = 0; x < width; ++x)
                            expected.push_back(PreviewBlack(&bgr[3 * x], threshold, invert));
                        const CellRow row = stage.Convert(pixels.data(), y);
                        ASSERT_EQ(row.form == CellForm::Bits, c.form == PixelForm::Bits1);
                        ASSERT_EQ(CellValues(row, width), expected);
                        if (row.form == CellForm::Bits && width % 8 != 0) {
                            const uint8_t tail = row.cells[(width - 1) / 8];
                            EXPECT_EQ(tail & (0xFF >> (width % 8)), 0) << "bits past the row";
                        }
                    }
                }
            }
        }
    }
}

TEST(BrightnessRowTest, IsTheTruncatedMeanOfEachPixelsColour) {
    std::mt19937 random(9);
    ColourTable colours{};
    for (uint8_t& byte : colours) byte = static_cast<uint8_t>(random());
    for (PixelForm form : {PixelForm::Bits1, PixelForm::Index8, PixelForm::Bgr24}) {
        const int32_t width = 37;
        std::vector<uint8_t> pixels(PixelRowBytes(form, width));
        for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
        std::vector<uint8_t> bgr(3 * width), brightness(width);
        RowToBgr(form, pixels.data(), width, colours, bgr.data());
        BrightnessRow(form, pixels.data(), width, colours, brightness.data());
        for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(brightness[x], (bgr[3 * x] + bgr[3 * x + 1] + bgr[3 * x + 2]) / 3)
                << static_cast<int>(form) << ", x " << x;
    }
}

// A picture's cells, as the converter takes them, against the window's load
// and threshold pass of the same file.
TEST(PictureCellRowsTest, CellsOfAPictureAreItsPreviewsBlackPixels) {
    for (const char* file : {"bmp/pal1.bmp", "bmp/pal8rle.bmp", "png/basn0g01.png",
                             "png/made/palette4_37x23_interlaced.png", "jpeg/hopper_gray.jpg",
                             "jpeg/testorig.jpg", "gif/welcome2.gif", "tiff/testfax4.tiff"}) {
        SCOPED_TRACE(file);
        PreviewRaster preview;
        ThresholdPass(LoadPicture(DataPath(file)), preview, 100, false);
        PictureCellRows cells(OpenPictureRows(DataPath(file)),
                              std::make_unique<ThresholdStage>(100, false));
        ASSERT_EQ(cells.Width(), preview.Width());
        ASSERT_EQ(cells.Height(), preview.Height());
        for (int32_t y = 0; y < preview.Height(); ++y) {
            const std::vector<int> values = CellValues(cells.NextRow(), cells.Width());
            for (int32_t x = 0; x < preview.Width(); ++x)
                ASSERT_EQ(values[static_cast<size_t>(x)], preview.Row(y)[3 * x] == 0)
                    << "row " << y << ", x " << x;
        }
    }
}

}  // namespace
}  // namespace pixoran
