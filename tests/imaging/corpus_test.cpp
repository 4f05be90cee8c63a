// Every PNG, JPEG, GIF and TIFF file of the picture corpus, and the name
// cases, through the loader: each either loads with its size or fails with
// its exact message. Exact colours are checked in the reader tests.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pixoran/core/errors.h"
#include "pixoran/imaging/picture_loader.h"
#include "test_util.h"

namespace pixoran {
namespace {

constexpr const char* kNotPng =
    "The file being read is not a valid \"Portable Network Graphics\" image because it contains "
    "an invalid header. This file may be corrupted, try obtaining it again";
constexpr const char* kPngCrc =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of "
    "data (crc error)";
constexpr const char* kPngBadHeader =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of "
    "data (invalid header values)";
constexpr const char* kPngIncomplete =
    "This \"Portable Network Graphics\" image is not valid because it is incomplete (the file "
    "ends too early)";

struct CorpusCase {
    const char* file;  // below tests/data
    int32_t width;     // the size it loads with, when `message` is null
    int32_t height;
    const char* message;  // the exact failure, or null
};

std::ostream& operator<<(std::ostream& out, const CorpusCase& c) { return out << c.file; }

constexpr CorpusCase kCases[] = {
    // PNG: every colour type and depth loads; damaged files fail with our texts.
    {"png/basn0g01.png", 32, 32, nullptr},
    {"png/basn0g02.png", 32, 32, nullptr},
    {"png/basn0g04.png", 32, 32, nullptr},
    {"png/basn0g08.png", 32, 32, nullptr},
    {"png/basn0g16.png", 32, 32, nullptr},
    {"png/basn2c08.png", 32, 32, nullptr},
    {"png/basn2c16.png", 32, 32, nullptr},
    {"png/basn3p01.png", 32, 32, nullptr},
    {"png/basn3p02.png", 32, 32, nullptr},
    {"png/basn3p04.png", 32, 32, nullptr},
    {"png/basn3p08.png", 32, 32, nullptr},
    {"png/basn4a08.png", 32, 32, nullptr},
    {"png/basn4a16.png", 32, 32, nullptr},
    {"png/basn6a08.png", 32, 32, nullptr},
    {"png/basn6a16.png", 32, 32, nullptr},
    {"png/basi6a16.png", 32, 32, nullptr},
    {"png/g03n2c08.png", 32, 32, nullptr},
    {"png/g25n0g16.png", 32, 32, nullptr},
    {"png/g10n3p04.png", 32, 32, nullptr},
    {"png/tbbn0g04.png", 32, 32, nullptr},
    {"png/tbrn2c08.png", 32, 32, nullptr},
    {"png/tm3n3p02.png", 32, 32, nullptr},
    {"png/tp1n3p08.png", 32, 32, nullptr},
    {"png/oi9n2c16.png", 32, 32, nullptr},
    {"png/gray-8.png", 256, 1, nullptr},
    {"png/gray-8-1.8.png", 256, 1, nullptr},
    {"png/gray-8-sRGB.png", 256, 1, nullptr},
    {"png/palette-8-tRNS.png", 256, 1, nullptr},
    {"png/rgb-alpha-8.png", 256, 256, nullptr},
    {"png/xcrn0g04.png", 0, 0, kNotPng},
    {"png/gif_named_png.png", 0, 0, kNotPng},
    {"png/xc1n0g08.png", 0, 0, kPngBadHeader},
    {"png/xhdn0g08.png", 0, 0, kPngCrc},
    {"png/truncated_image.png", 0, 0, kPngIncomplete},

    // GIF
    {"gif/porsche.gif", 320, 200, nullptr},
    {"gif/solid2.gif", 640, 400, nullptr},
    {"gif/treescap.gif", 40, 40, nullptr},
    {"gif/treescap-interlaced.gif", 40, 40, nullptr},
    {"gif/x-trans.gif", 100, 100, nullptr},
    {"gif/welcome2.gif", 290, 48, nullptr},
    {"gif/chi.gif", 320, 240, nullptr},
    {"gif/first_frame_transparency.gif", 75, 50, nullptr},
    {"gif/large-gif-anim-combine.gif", 1000, 1000, nullptr},
    {"gif/missing_background.gif", 32, 32, nullptr},
    {"gif/no_palette.gif", 1, 1, nullptr},
    // A 44-byte file whose frame claims 86 million pixels: it ends first.
    {"gif/decompression_bomb.gif", 0, 0, "Premature end of GIF data"},
    {"gif/porsche_cut.gif", 0, 0, "Premature end of GIF data"},
    {"gif/png_named_gif.gif", 0, 0, "Invalid GIF signature"},

    // JPEG (message numbers of the libjpeg 6b API)
    {"jpeg/testorig.jpg", 227, 149, nullptr},
    {"jpeg/testimgari.jpg", 227, 149, nullptr},
    {"jpeg/cat.jpg", 320, 240, nullptr},
    {"jpeg/monkey12.jpg", 0, 0, "JPEG error #15"},
    {"jpeg/pil_sample_cmyk.jpg", 100, 100, nullptr},
    {"jpeg/testorig_cmyk.jpg", 227, 149, nullptr},
    {"jpeg/hopper_gray.jpg", 128, 128, nullptr},
    {"jpeg/hopper_orientation_6.jpg", 128, 128, nullptr},
    {"jpeg/flower.jpg", 480, 360, nullptr},
    {"jpeg/junk_jpeg_header.jpg", 1024, 768, nullptr},
    {"jpeg/truncated_jpeg.jpg", 100, 100, nullptr},
    {"jpeg/testorig_cut_half.jpg", 227, 149, nullptr},
    {"jpeg/testorig_cut_header.jpg", 0, 0, "JPEG error #59"},
    {"jpeg/empty.jpg", 0, 0, "JPEG error #42"},
    {"jpeg/png_named_jpg.jpg", 0, 0, "JPEG error #53"},

    // TIFF: the common variants load; anything else is "Invalid image".
    {"tiff/minisblack-1c-8b.tiff", 157, 151, nullptr},
    {"tiff/miniswhite-1c-1b.tiff", 157, 151, nullptr},
    {"tiff/palette-1c-8b.tiff", 157, 151, nullptr},
    {"tiff/rgb-3c-8b.tiff", 157, 151, nullptr},
    {"tiff/rgb-3c-16b.tiff", 157, 151, nullptr},
    {"tiff/minisblack-2c-8b-alpha.tiff", 64, 64, nullptr},
    {"tiff/quad-tile.jpg.tiff", 512, 384, nullptr},
    {"tiff/testfax4.tiff", 2453, 3369, nullptr},
    {"tiff/lzw-single-strip.tiff", 7795, 3122, nullptr},
    {"tiff/hopper_lzw.tif", 128, 128, nullptr},
    {"tiff/tiff_adobe_deflate.tif", 278, 374, nullptr},
    {"tiff/multipage.tiff", 10, 10, nullptr},
    {"tiff/tiff_16bit_RGBa.tiff", 100, 40, nullptr},
    {"tiff/tiff_strip_cmyk_jpeg.tif", 100, 100, nullptr},
    {"tiff/seek_too_large.tif", 0, 0, "Invalid image"},
    {"tiff/rgb-3c-8b_cut.tiff", 0, 0, "Invalid image"},
    {"tiff/tiff_adobe_deflate_cut.tif", 0, 0, "Invalid image"},
    {"tiff/text_named_tif.tif", 0, 0, "Invalid image"},
    // A PNG under a TIFF name: the TIFF reader does not read other formats.
    {"tiff/png_named_tif.tif", 0, 0, "Invalid image"},

    // Names: the last dot counts, letter case is ignored for the kind and kept
    // in the message; a name without extension is refused.
    {"names/PHOTO.JPG", 227, 149, nullptr},
    {"names/scan.old.PNG", 32, 32, nullptr},
    {"names/notes.txt", 0, 0, "Unknown picture file extension (.txt)"},
    {"names/Notes.TXT", 0, 0, "Unknown picture file extension (.TXT)"},
    {"names/picture", 0, 0, "Unknown picture file extension (.)"},
};

class CorpusTest : public testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusTest, GivesTheRequiredOutcome) {
    const CorpusCase& c = GetParam();
    const std::string path = std::string(PIXORAN_TEST_DATA) + "/" + c.file;
    if (c.message == nullptr) {
        PreviewRaster raster;
        ASSERT_NO_THROW(raster = LoadPicture(path));
        EXPECT_EQ(raster.Width(), c.width);
        EXPECT_EQ(raster.Height(), c.height);
        return;
    }
    try {
        LoadPicture(path);
        FAIL() << "loaded, expected the failure \"" << c.message << "\"";
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), c.message);
    }
}

std::string CaseName(const testing::TestParamInfo<CorpusCase>& info) {
    return pixoran::test::TestNameOf(info.param.file);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace pixoran
