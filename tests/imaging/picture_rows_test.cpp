// Pictures read by rows: the form each reader hands its rows out in and the
// colour table that goes with it; rows from the top whatever order the file
// keeps them in (bottom-up bitmaps, RLE data, interlaced PNG and GIF frames),
// read across the blocks a bottom-up file is read in; a reader that failed
// gives no further rows.
#include "pixoran/imaging/picture_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/dib_test_bytes.h"
#include "pixoran/core/errors.h"
#include "pixoran/imaging/picture_loader.h"
#include "reader_test_support.h"
#include "test_util.h"

namespace pixoran {
namespace {

using namespace testing_support;
using testing_bytes::BmpBytes;
using testing_bytes::Bytes;
using testing_bytes::DibLayout;

const char* FormName(PixelForm form) {
    switch (form) {
        case PixelForm::Bits1:
            return "Bits1";
        case PixelForm::Index8:
            return "Index8";
        case PixelForm::Bgr24:
            return "Bgr24";
    }
    return "?";
}

// Reads every row of `rows` as colour, checking the row count on the way.
std::vector<std::vector<uint8_t>> ColourRows(PictureRows& rows) {
    std::vector<std::vector<uint8_t>> colour;
    for (int32_t y = 0; y < rows.Height(); ++y) {
        EXPECT_EQ(rows.RowsRead(), y);
        std::vector<uint8_t> bgr(3 * static_cast<size_t>(rows.Width()));
        RowToBgr(rows.Form(), rows.NextRow(), rows.Width(), rows.Colours(), bgr.data());
        colour.push_back(std::move(bgr));
    }
    return colour;
}

std::vector<std::vector<uint8_t>> RasterRows(const PreviewRaster& raster) {
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < raster.Height(); ++y)
        rows.emplace_back(raster.Row(y), raster.Row(y) + 3 * static_cast<size_t>(raster.Width()));
    return rows;
}

// The first row where two pictures' colours differ, or -1.
int32_t FirstDifferentRow(const std::vector<std::vector<uint8_t>>& a,
                          const std::vector<std::vector<uint8_t>>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t y = 0; y < a.size(); ++y)
        if (a[y] != b[y]) return static_cast<int32_t>(y);
    return -1;
}

struct FormCase {
    const char* file;  // below tests/data
    PixelForm form;
    const char* twin;  // a file of the same picture stored another way, or null
};

std::ostream& operator<<(std::ostream& out, const FormCase& c) { return out << c.file; }

const FormCase kFormCases[] = {
    // Bitmaps: bottom-up and top-down, RLE, every depth.
    {"bmp/pal1.bmp", PixelForm::Bits1, nullptr},
    {"bmp/pal4.bmp", PixelForm::Index8, nullptr},
    {"bmp/pal4rle.bmp", PixelForm::Index8, "bmp/pal4.bmp"},
    {"bmp/pal8.bmp", PixelForm::Index8, "bmp/pal8topdown.bmp"},
    {"bmp/pal8rle.bmp", PixelForm::Index8, "bmp/pal8.bmp"},
    {"bmp/pal8os2.bmp", PixelForm::Index8, "bmp/pal8.bmp"},
    {"bmp/rgb16-565.bmp", PixelForm::Bgr24, nullptr},
    {"bmp/rgb24.bmp", PixelForm::Bgr24, "bmp/rgb32.bmp"},
    // PNG: 1-bit stays bits, grey and palette stay indices, colour is colour.
    {"png/basn0g01.png", PixelForm::Bits1, nullptr},
    {"png/basn3p01.png", PixelForm::Bits1, nullptr},
    {"png/basn0g02.png", PixelForm::Index8, nullptr},
    {"png/basn0g16.png", PixelForm::Index8, nullptr},
    {"png/basn4a08.png", PixelForm::Index8, nullptr},
    {"png/basn3p08.png", PixelForm::Index8, nullptr},
    {"png/tm3n3p02.png", PixelForm::Index8, nullptr},
    {"png/basn2c08.png", PixelForm::Bgr24, nullptr},
    {"png/basn6a16.png", PixelForm::Bgr24, "png/basi6a16.png"},
    {"png/made/grey2_37x23_interlaced.png", PixelForm::Index8, "png/made/grey2_37x23_plain.png"},
    {"png/made/palette4_37x23_interlaced.png", PixelForm::Index8,
     "png/made/palette4_37x23_plain.png"},
    {"png/made/rgba_37x23_interlaced.png", PixelForm::Bgr24, "png/made/rgba_37x23_plain.png"},
    // GIF: indices where one stands for the screen's fill.
    {"gif/treescap-interlaced.gif", PixelForm::Index8, "gif/treescap.gif"},
    {"gif/first_frame_transparency.gif", PixelForm::Index8, nullptr},
    {"gif/no_palette.gif", PixelForm::Index8, nullptr},
    {"gif/made/edge_interlaced.gif", PixelForm::Index8, nullptr},
    // JPEG: grey as libjpeg's levels, colour and CMYK as colour.
    {"jpeg/hopper_gray.jpg", PixelForm::Index8, nullptr},
    {"jpeg/testorig.jpg", PixelForm::Bgr24, nullptr},
    {"jpeg/pil_sample_cmyk.jpg", PixelForm::Bgr24, nullptr},
    // TIFF: the scanline layouts natively, the rest as colour in bands.
    {"tiff/miniswhite-1c-1b.tiff", PixelForm::Bits1, nullptr},
    {"tiff/testfax4.tiff", PixelForm::Bits1, nullptr},
    {"tiff/minisblack-1c-8b.tiff", PixelForm::Index8, nullptr},
    {"tiff/minisblack-2c-8b-alpha.tiff", PixelForm::Bgr24, nullptr},
    {"tiff/rgb-3c-8b.tiff", PixelForm::Bgr24, nullptr},
    {"tiff/palette-1c-8b.tiff", PixelForm::Bgr24, nullptr},
    {"tiff/made/bottom_up_strips.tiff", PixelForm::Bgr24, nullptr},
    {"tiff/quad-tile.jpg.tiff", PixelForm::Bgr24, nullptr},
    {"tiff/made/bigtiff_bilevel.tif", PixelForm::Bits1, nullptr},
    {"tiff/made/tiled_bilevel.tif", PixelForm::Bits1, "tiff/made/bigtiff_bilevel.tif"},
    {"tiff/made/tiled_grey.tif", PixelForm::Index8, nullptr},
    {"tiff/made/bigtiff_rgb.tif", PixelForm::Bgr24, nullptr},
    // Icons: colour after the mask or the alpha.
    {"ico/black_and_white.ico", PixelForm::Bgr24, nullptr},
    {"ico/png-32bpp-alpha.ico", PixelForm::Bgr24, nullptr},
};

class RowFormTest : public ::testing::TestWithParam<FormCase> {};

// The rows, one at a time, are the whole-picture load row for row (and the
// twin's rows where the same picture is stored another way); past the last
// row there is none.
TEST_P(RowFormTest, RowsFromTheTopInTheirForm) {
    const FormCase& c = GetParam();
    const std::unique_ptr<PictureRows> rows = OpenPictureRows(DataPath(c.file));
    EXPECT_STREQ(FormName(rows->Form()), FormName(c.form));
    const PreviewRaster whole = LoadPicture(DataPath(c.file));
    ASSERT_EQ(rows->Width(), whole.Width());
    ASSERT_EQ(rows->Height(), whole.Height());
    const auto colour = ColourRows(*rows);
    EXPECT_EQ(FirstDifferentRow(colour, RasterRows(whole)), -1);
    if (c.twin != nullptr) {
        const std::unique_ptr<PictureRows> twin = OpenPictureRows(DataPath(c.twin));
        EXPECT_EQ(FirstDifferentRow(colour, ColourRows(*twin)), -1) << c.twin;
    }
    EXPECT_EQ(rows->RowsRead(), rows->Height());
    EXPECT_THROW(rows->NextRow(), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Files, RowFormTest, ::testing::ValuesIn(kFormCases),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                             return test::TestNameOf(info.param.file);
                         });

// The colour table of each indexed form holds the kind's colour rules.
uint32_t Entry(const ColourTable& colours, int index) {
    const uint8_t* c = colours.data() + 3 * index;
    return Rgb(c[2], c[1], c[0]);
}

TEST(RowColoursTest, ColourTablesCarryEachKindsRules) {
    const auto open = [](const char* file) { return OpenPictureRows(DataPath(file)); };
    // 1-bit grey with gamma 1.0 keeps black and white; 8-bit grey maps each
    // level through the gamma table (128 becomes 186 at gamma 1 / 2.2).
    auto png1 = open("png/basn0g01.png");
    EXPECT_EQ(Entry(png1->Colours(), 0), Rgb(0, 0, 0));
    EXPECT_EQ(Entry(png1->Colours(), 1), Rgb(255, 255, 255));
    auto png8 = open("png/basn0g08.png");
    EXPECT_EQ(Entry(png8->Colours(), 128), Rgb(186, 186, 186));
    EXPECT_EQ(Entry(png8->Colours(), 255), Rgb(255, 255, 255));
    // Grey with alpha: the blended grey itself is the index.
    auto greyAlpha = open("png/basn4a08.png");
    for (int v : {0, 77, 255}) EXPECT_EQ(Entry(greyAlpha->Colours(), v), Rgb(v, v, v)) << v;
    // A palette with partial alpha: entries blended over black by (c a + 255) / 256.
    auto palette = open("png/tm3n3p02.png");
    EXPECT_NE(Entry(palette->Colours(), 0), Entry(palette->Colours(), 1));
    // Min-is-white bilevel TIFF: bit 0 white, bit 1 black.
    auto fax = open("tiff/miniswhite-1c-1b.tiff");
    EXPECT_EQ(Entry(fax->Colours(), 0), Rgb(255, 255, 255));
    EXPECT_EQ(Entry(fax->Colours(), 1), Rgb(0, 0, 0));
    // A bitmap's two palette colours as stored.
    auto bitmap = open("bmp/pal1bg.bmp");
    EXPECT_EQ((std::set<uint32_t>{Entry(bitmap->Colours(), 0), Entry(bitmap->Colours(), 1)}),
              (std::set<uint32_t>{Rgb(0x40, 0x40, 0xFF), Rgb(0x40, 0xFF, 0x40)}));
    // JPEG grey: libjpeg's 236 levels, all grey, nothing beyond them.
    auto jpeg = open("jpeg/hopper_gray.jpg");
    for (int i = 0; i < 256; ++i) {
        const uint32_t colour = Entry(jpeg->Colours(), i);
        EXPECT_EQ(colour & 0xFF, (colour >> 8) & 0xFF) << i;
        EXPECT_EQ(colour & 0xFF, (colour >> 16) & 0xFF) << i;
        if (i >= 236) {
            EXPECT_EQ(colour, 0u) << i;
        }
    }
    // GIF: the screen around the frame is the background entry (index 1 of
    // big_screen.gif); a transparent index shows the background colour (white,
    // index 2 of edge_interlaced.gif) and stands for the fill itself.
    auto screen = open("gif/made/big_screen.gif");
    EXPECT_EQ(Entry(screen->Colours(), 1), Rgb(200, 220, 240));
    const uint8_t* top = screen->NextRow();
    EXPECT_EQ(top[0], 1);
    EXPECT_EQ(top[4999], 1);
    auto edge = open("gif/made/edge_interlaced.gif");
    EXPECT_EQ(Entry(edge->Colours(), 3), Rgb(255, 255, 255));
    EXPECT_EQ(edge->NextRow()[0], 3);
}

// Failures: the header's at opening, the data's at the row that needs them;
// once failed, every later row fails the same way.
struct FailureCase {
    const char* file;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.file; }

const FailureCase kFailureCases[] = {
    {"png/truncated_image.png",
     "This \"Portable Network Graphics\" image is not valid because it is incomplete (the file "
     "ends too early)"},
    {"gif/porsche_cut.gif", "Premature end of GIF data"},
    {"tiff/tiff_adobe_deflate_cut.tif", "Invalid image"},
    {"ico/python_cut.ico", "Icon image is not valid"},
};

class RowFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RowFailureTest, NoRowsAfterAFailure) {
    const FailureCase& c = GetParam();
    std::unique_ptr<PictureRows> rows;
    try {
        rows = OpenPictureRows(DataPath(c.file));
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), c.message);
        return;
    }
    int32_t failedAt = -1;
    for (int32_t y = 0; y < rows->Height() && failedAt < 0; ++y) {
        try {
            rows->NextRow();
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), c.message);
            failedAt = y;
        }
    }
    ASSERT_GE(failedAt, 0) << "every row was read";
    EXPECT_EQ(rows->RowsRead(), failedAt);
    for (int i = 0; i < 2; ++i) {
        try {
            rows->NextRow();
            ADD_FAILURE() << "a row after the failure";
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_EQ(rows->RowsRead(), failedAt);
}

INSTANTIATE_TEST_SUITE_P(Files, RowFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return test::TestNameOf(info.param.file);
                         });

// A bottom-up bitmap is read backwards a block of about a megabyte at a time:
// rows on both sides of every block boundary arrive whole and in order.
TEST(BitmapBlocksTest, BottomUpRowsCrossBlockBoundaries) {
    struct Case {
        const char* name;
        uint16_t bitCount;
        int32_t width;
        int32_t height;
    } cases[] = {
        {"colour rows, three to a block", 24, 100003, 10},
        {"1-bit rows, 262144 to a block", 1, 32, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t rowBytes = (static_cast<size_t>(c.width) * c.bitCount + 31) / 32 * 4;
        // Stored row s holds the bytes (s × 31 + i × 7) mod 251.
        const auto stored = [&](int32_t s, size_t i) {
            return static_cast<uint8_t>((static_cast<size_t>(s) * 31 + i * 7) % 251);
        };
        DibLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.bitCount = c.bitCount;
        if (c.bitCount == 1) layout.palette = {0x000000, 0xFFFFFF};
        layout.pixels.resize(rowBytes * static_cast<size_t>(c.height));
        for (int32_t s = 0; s < c.height; ++s)
            for (size_t i = 0; i < rowBytes; ++i)
                layout.pixels[static_cast<size_t>(s) * rowBytes + i] = stored(s, i);
        TempFile file(BmpBytes(layout), ".bmp");
        const std::unique_ptr<PictureRows> rows = OpenPictureRows(file.Path());
        const size_t used = rows->RowBytes();
        for (int32_t y = 0; y < c.height; ++y) {
            const uint8_t* row = rows->NextRow();
            const int32_t s = c.height - 1 - y;
            for (size_t i = 0; i < used; ++i)
                ASSERT_EQ(row[i], stored(s, i)) << "row " << y << ", byte " << i;
        }
    }
}

// RLE data are followed once to note where each block of rows starts, then
// decoded block by block from the picture's top. Rows of 350000 pixels make
// blocks of two rows; a delta code jumps from one block across the next into
// a third, and an end of bitmap ends the data early.
TEST(BitmapBlocksTest, RleRowsAcrossBlocksBothWays) {
    constexpr int32_t kWidth = 350000;
    constexpr int32_t kHeight = 9;
    // The stored rows as indices, and the RLE8 data that give them.
    std::vector<std::vector<uint8_t>> expected(kHeight, std::vector<uint8_t>(kWidth, 0));
    Bytes data;
    const auto runs = [&](int32_t s, int32_t from, int32_t to, uint8_t value) {
        for (int32_t x = from; x < to;) {
            const int32_t n = std::min(255, to - x);
            data.push_back(static_cast<uint8_t>(n));
            data.push_back(value);
            for (int32_t i = 0; i < n; ++i) expected[static_cast<size_t>(s)][x + i] = value;
            x += n;
        }
    };
    for (int32_t s = 0; s < 2; ++s) {
        runs(s, 0, kWidth, static_cast<uint8_t>(10 + s));
        data.insert(data.end(), {0, 0});  // end of line
    }
    runs(2, 0, 1000, 12);
    data.insert(data.end(), {0, 2, 200, 3});  // delta: 200 right, 3 down, to row 5 at 1200
    runs(5, 1200, 5000, 15);
    data.insert(data.end(), {0, 0});
    runs(6, 0, 300, 16);
    runs(6, 300, 301, 17);
    data.insert(data.end(), {0, 0});
    runs(7, 0, 100, 18);
    data.insert(data.end(), {0, 1});  // end of bitmap: the rest stays 0

    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        DibLayout layout;
        layout.width = kWidth;
        layout.height = topDown ? -kHeight : kHeight;
        layout.bitCount = 8;
        layout.compression = 1;
        layout.palette = {0x000000, 0x808080};
        layout.pixels = data;
        TempFile file(BmpBytes(layout), ".bmp");
        const std::unique_ptr<PictureRows> rows = OpenPictureRows(file.Path());
        ASSERT_EQ(rows->Form(), PixelForm::Index8);
        for (int32_t y = 0; y < kHeight; ++y) {
            const int32_t s = topDown ? y : kHeight - 1 - y;
            const uint8_t* row = rows->NextRow();
            ASSERT_EQ(std::memcmp(row, expected[static_cast<size_t>(s)].data(), kWidth), 0)
                << "row " << y;
        }
    }
}

// A bitmap of no columns has nothing to read, however many rows it names:
// its rows come without touching the file.
TEST(BitmapBlocksTest, PictureWithoutColumnsHasRowsOfNothing) {
    DibLayout layout;
    layout.width = 0;
    layout.height = 5;
    layout.bitCount = 24;
    TempFile file(BmpBytes(layout), ".bmp");
    const std::unique_ptr<PictureRows> rows = OpenPictureRows(file.Path());
    EXPECT_TRUE(rows->Blank());
    for (int32_t y = 0; y < 5; ++y) EXPECT_NE(rows->NextRow(), nullptr);
    EXPECT_THROW(rows->NextRow(), std::out_of_range);
}

}  // namespace
}  // namespace pixoran
