/*
 * Feeds icons to the reader and compares the resulting pictures, or the text of the failure, with
 * what must come out. The cases sit in tables that drive parameterised tests. Icons not taken from
 * disk are built in layers: pixels go into a DIB, the DIB and its mask form an image, and images
 * are joined behind a directory with computed offsets. Bytes made in memory pass through a
 * temporary file, so they reach the reader the same way as an icon on disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "imaging/dib_test_bytes.h"
#include "pixoran/core/errors.h"
#include "readers.h"
#include "test_util.h"

namespace pixoran {
namespace {

using namespace testing_bytes;
using Colours = std::vector<std::vector<uint32_t>>;

constexpr const char* kInvalid = "Icon image is not valid";

std::string CorpusPath(const std::string& name) {
    return std::string(PIXORAN_TEST_DATA) + "/ico/" + name;
}

Bytes FileBytes(const std::string& path) {
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives no error
    // here, just empty Bytes.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

PreviewRaster ReadIconPath(const std::string& path) {
    InputFile file(path);
    return ReadIcon(file);
}

PreviewRaster ReadIconBytes(const Bytes& bytes) {
    return ReadIconPath(WriteTempFile(bytes, ".ico"));
}

// The message of a failed read (and whether it was an EInvalidGraphic), or
// nothing when the icon loads.
std::optional<std::string> FailureOf(const Bytes& bytes) {
    try {
        ReadIconBytes(bytes);
    } catch (const EInvalidGraphic& error) {
        return std::string(error.what());
    } catch (const std::exception& error) {
        // The prefix keeps another exception type from passing, even one that carries the expected
        // message.
        return std::string("not an EInvalidGraphic: ") + error.what();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Building icons.

struct IconImage {
    uint8_t width;  // as stored in the directory: 0 means 256
    uint8_t height;
    uint8_t colourCount;
    uint16_t bitCount;  // directory bit count
    // The complete image as it lies in the file: a DIB with its mask, or PNG bytes.
    Bytes data;
};

// The defaults make a valid icon; the damaged cases pass other values for a wrong reserved word or
// type.
Bytes IconBytes(const std::vector<IconImage>& images, uint16_t reserved = 0, uint16_t type = 1) {
    Bytes out;
    PutU16(out, reserved);
    PutU16(out, type);
    PutU16(out, static_cast<uint32_t>(images.size()));
    // Image data start after the 6-byte header and one 16-byte entry per image: at 22 for one
    // image, at 54 for three.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const IconImage& image : images) {
        PutU8(out, image.width);
        PutU8(out, image.height);
        PutU8(out, image.colourCount);
        PutU8(out, 0);
        PutU16(out, 1);
        PutU16(out, image.bitCount);
        PutU32(out, static_cast<uint32_t>(image.data.size()));
        PutU32(out, offset);
        // Each entry points just behind the data of the one before, so the loop below must keep
        // this order without padding.
        offset += static_cast<uint32_t>(image.data.size());
    }
    for (const IconImage& image : images) Append(out, image.data);
    return out;
}

// An icon's bitmap image: the DIB with doubled height, then the AND mask rows
// (bottom row first, each padded to 4 bytes).
Bytes IconDib(DibLayout layout, const Bytes& maskRows) {
    // The header counts colour and mask rows together, so a 2 × 2 image says height 4.
    layout.height *= 2;
    Bytes out = DibBytes(layout);
    Append(out, maskRows);
    return out;
}

// A square image of one colour at 24 bits, no pixel masked.
Bytes SolidImage(int32_t size, uint32_t colour) {
    DibLayout layout;
    layout.width = size;
    layout.height = size;
    layout.bitCount = 24;
    // Rows are padded to a multiple of 4 bytes: size 2 needs 6 and takes 8, size 16 takes 48.
    const size_t rowBytes = (3 * static_cast<size_t>(size) + 3) & ~size_t{3};
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            PutU8(layout.pixels, colour);
            PutU8(layout.pixels, colour >> 8);
            PutU8(layout.pixels, colour >> 16);
        }
        layout.pixels.resize(rowBytes * static_cast<size_t>(y + 1), 0);
    }
    // One bit per pixel, rounded up to whole 32-bit words: 16 pixels take 4 bytes, 48 take 8, 256
    // take 32.
    const size_t maskRow = (static_cast<size_t>(size) + 31) / 32 * 4;
    return IconDib(layout, Bytes(maskRow * static_cast<size_t>(size), 0));
}

// A 2 × 2 image; the mask rows: bottom row first, top row second.
const Bytes kMaskTopRightAndBottomLeft = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
const Bytes kNoMask(8, 0);
// Indices 1 to 4 are red, green, blue and white. Five entries are fewer than 4 or 8 bits can
// address, so a reader that expects a full table would look for the pixels in the wrong place.
const std::vector<uint32_t> kFivePalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

DibLayout TwoByTwo(uint16_t bitCount, Bytes pixels) {
    DibLayout layout;
    // Width and height stay at DibLayout's defaults, which the 2 × 2 expectations depend on.
    layout.bitCount = bitCount;
    if (bitCount == 1) layout.palette = {0x000000, 0x00FF00};
    if (bitCount == 4 || bitCount == 8) layout.palette = kFivePalette;
    // Icons have no pixel offset: the colour count says where the table ends.
    layout.coloursUsed = static_cast<uint32_t>(layout.palette.size());
    layout.pixels = std::move(pixels);
    return layout;
}

// ---------------------------------------------------------------------------
// The shared corpus.

struct CorpusCase {
    const char* file;
    int32_t width;
    int32_t height;
    const char* message;  // nullptr: must load
};

const CorpusCase kCorpus[] = {
    {"python.ico", 32, 32, nullptr},
    {"pillow.ico", 32, 32, nullptr},
    {"multiple_entries_with_different_bit_depth.ico", 32, 32, nullptr},
    {"smile.ico", 32, 32, nullptr},
    {"hopper_256x256.ico", 256, 256, nullptr},
    {"black_and_white.ico", 16, 16, nullptr},
    {"bmp-24bpp-mask.ico", 32, 32, nullptr},
    {"bmp-32bpp-alpha.ico", 32, 32, nullptr},
    {"png-32bpp-alpha.ico", 32, 32, nullptr},
    {"truncated_mask_32bpp.ico", 64, 64, nullptr},  // either; its alpha makes the mask unneeded
    {"sample.ico", 0, 0, kInvalid},
    {"python_cut.ico", 0, 0, kInvalid},
};

class IconCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(IconCorpusTest, GivesTheRequiredOutcome) {
    const CorpusCase& c = GetParam();
    // This pass reads a temporary copy; the sizes below come from a second read of the corpus file
    // itself.
    const std::optional<std::string> failure = FailureOf(FileBytes(CorpusPath(c.file)));
    if (c.message) {
        EXPECT_EQ(failure, std::optional<std::string>(c.message));
        return;
    }
    ASSERT_EQ(failure, std::nullopt);
    const PreviewRaster picture = ReadIconPath(CorpusPath(c.file));
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_EQ(picture.Height(), c.height);
}

std::string CorpusCaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
    // GoogleTest accepts letters, digits and underscores in a parameter name, so
    // bmp-24bpp-mask.ico cannot be used as it stands.
    return pixoran::test::TestNameOf(info.param.file);
}

INSTANTIATE_TEST_SUITE_P(Corpus, IconCorpusTest, ::testing::ValuesIn(kCorpus), CorpusCaseName);

// bmp-24bpp-mask.ico and bmp-32bpp-alpha.ico hold one 32 × 32 image at offset
// 22 with a 40-byte header; the expectation is taken from their bytes directly.
TEST(IconCorpusColours, MaskedPixelsOf24BitIconAreBlack) {
    const Bytes bytes = FileBytes(CorpusPath("bmp-24bpp-mask.ico"));
    const PreviewRaster picture = ReadIconPath(CorpusPath("bmp-24bpp-mask.ico"));
    const size_t colourRows = 22 + 40;
    // 32 pixels of 3 bytes make 96, already a multiple of 4, so there is no padding and the mask
    // starts at 62 + 3072 = 3134.
    const size_t maskRows = colourRows + 32 * 32 * 3;
    int masked = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const size_t stored = static_cast<size_t>(31 - y);
            const uint8_t* p = &bytes[colourRows + stored * 96 + 3 * static_cast<size_t>(x)];
            // Mask rows take 4 bytes and the highest bit is the leftmost pixel: x = 10 is byte 1,
            // shifted right by 5.
            const bool isMasked =
                (bytes[maskRows + stored * 4 + static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
            masked += isMasked;
            ASSERT_EQ(picture.Pixel(x, y), isMasked ? 0u : Rgb(p[2], p[1], p[0])) << x << ", " << y;
        }
    // Both masked and unmasked pixels must turn up, or one side of the comparison above was never
    // put to use.
    EXPECT_GT(masked, 0);
    EXPECT_LT(masked, 32 * 32);
}

TEST(IconCorpusColours, AlphaOf32BitIconIsBlendedOverBlack) {
    const Bytes bytes = FileBytes(CorpusPath("bmp-32bpp-alpha.ico"));
    const PreviewRaster picture = ReadIconPath(CorpusPath("bmp-32bpp-alpha.ico"));
    const size_t colourRows = 22 + 40;
    int transparent = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const uint8_t* p =
                &bytes[colourRows +
                       (static_cast<size_t>(31 - y) * 32 + static_cast<size_t>(x)) * 4];
            // Adding 127 before dividing by 255 rounds to the nearest value: 100 at alpha 10 is
            // 1127 / 255 = 4. The black backdrop adds nothing.
            const auto blend = [&](uint8_t c) {
                return static_cast<uint8_t>((c * p[3] + 127) / 255);
            };
            transparent += p[3] == 0;
            ASSERT_EQ(picture.Pixel(x, y), Rgb(blend(p[2]), blend(p[1]), blend(p[0])))
                << x << ", " << y;
        }
    EXPECT_GT(transparent, 0);
}

// The icons' corners are fully transparent.
TEST(IconCorpusColours, TransparentCornersArriveBlack) {
    for (const char* name :
         {"python.ico", "pillow.ico", "png-32bpp-alpha.ico", "bmp-24bpp-mask.ico"}) {
        SCOPED_TRACE(name);
        const PreviewRaster picture = ReadIconPath(CorpusPath(name));
        ASSERT_FALSE(picture.Empty());
        EXPECT_EQ(picture.Pixel(0, 0), 0u);
        EXPECT_EQ(picture.Pixel(picture.Width() - 1, picture.Height() - 1), 0u);
    }
}

// A chosen background takes the transparent corners instead of black, and
// without one the icon says how its transparent pixels were taken.
TEST(IconCorpusColours, TransparentCornersTakeAChosenBackground) {
    const uint32_t colour = Rgb(0x12, 0x34, 0x56);
    for (const char* name :
         {"python.ico", "pillow.ico", "png-32bpp-alpha.ico", "bmp-24bpp-mask.ico"}) {
        SCOPED_TRACE(name);
        InputFile file(CorpusPath(name));
        const std::unique_ptr<PictureRows> over = OpenIconRows(file, colour);
        const PreviewRaster picture = ReadWholePicture(*over);
        EXPECT_EQ(picture.Pixel(0, 0), colour);
        EXPECT_EQ(picture.Pixel(picture.Width() - 1, picture.Height() - 1), colour);

        InputFile again(CorpusPath(name));
        const std::unique_ptr<PictureRows> plain = OpenIconRows(again);
        std::vector<std::string> notes;
        // The handler is set before any row is read, or the note could be missed.
        plain->OnTransparency([&](const std::string& how) { notes.push_back(how); });
        ReadWholePicture(*plain);
        // One note for the whole picture, not one per pixel or row; its wording is left open.
        ASSERT_EQ(notes.size(), 1u);
    }
}

// ---------------------------------------------------------------------------
// Hand-made 2 × 2 icons: colours, AND mask and alpha.

struct MadeCase {
    const char* name;
    Bytes image;
    Colours expected;  // 0xRRGGBB, top row first
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MadeCase to name the case in failures.
void PrintTo(const MadeCase& c, std::ostream* out) { *out << c.name; }

std::vector<MadeCase> MadeCases() {
    const Colours masked = {{0xFF0000, 0x000000}, {0x000000, 0xFFFFFF}};
    const Colours primaries = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    // Bottom row first: blue, white and 2 padding bytes, then red, green and 2 more.
    const Bytes bgr24 = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    // Packed pixels start at the highest bits. In Bits1 the bottom row 0x40 begins with bits 0 and
    // 1, black then green. In Bits4Masked 0x34 gives indices 3 and 4, blue then white, and 0x12
    // red then green; the mask then blackens the blue and the green pixel.
    return {
        {"Bits1",
         IconDib(TwoByTwo(1, {0x40, 0, 0, 0, 0x80, 0, 0, 0}), kNoMask),
         {{0x00FF00, 0x000000}, {0x000000, 0x00FF00}}},
        {"Bits4Masked",
         IconDib(TwoByTwo(4, {0x34, 0, 0, 0, 0x12, 0, 0, 0}), kMaskTopRightAndBottomLeft), masked},
        {"Bits8Masked", IconDib(TwoByTwo(8, {3, 4, 0, 0, 1, 2, 0, 0}), kMaskTopRightAndBottomLeft),
         masked},
        {"Bits24", IconDib(TwoByTwo(24, bgr24), kNoMask), primaries},
        {"Bits24Masked", IconDib(TwoByTwo(24, bgr24), kMaskTopRightAndBottomLeft), masked},
        // Alpha 255, 128 and 0; with alpha the mask is not used, so its bits
        // on opaque pixels change nothing. 200 × 128 → (25600 + 127) / 255 = 100.
        {"Bits32AlphaBlendsOverBlack",
         IconDib(TwoByTwo(32, {0xC8, 0xC8, 0xC8, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0,
                               0xFF, 0, 0x00}),
                 Bytes{0xC0, 0, 0, 0, 0xC0, 0, 0, 0}),
         {{0xFF0000, 0x000000}, {0x646464, 0xFFFFFF}}},
        // Alpha 0 everywhere: no alpha at all, the mask decides.
        {"Bits32ZeroAlphaUsesMask",
         IconDib(TwoByTwo(32, {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}),
                 kMaskTopRightAndBottomLeft),
         masked},
        // With alpha, a mask cut short does not matter.
        {"Bits32AlphaWithoutMask",
         IconDib(TwoByTwo(32, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0xFF,
                               0, 0xFF}),
                 Bytes{}),
         primaries},
    };
}

class MadeIconTest : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadeIconTest, GivesTheKnownColours) {
    const MadeCase& c = GetParam();
    // The directory leaves both the colour count and the bit count at 0, so the depth has to come
    // from the DIB's own header.
    const PreviewRaster picture = ReadIconBytes(IconBytes({{2, 2, 0, 0, c.image}}));
    EXPECT_EQ(RasterColours(picture), c.expected) << RasterText(picture);
}

std::string MadeCaseName(const ::testing::TestParamInfo<MadeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Depths, MadeIconTest, ::testing::ValuesIn(MadeCases()), MadeCaseName);

// ---------------------------------------------------------------------------
// Which image is chosen.

struct Candidate {
    // A byte cannot hold 256, so the directory writes that size as 0; realSize is the side of the
    // DIB built.
    uint8_t storedSize;
    int32_t realSize;
    // Goes into the directory only. SolidImage makes 24-bit data whatever stands here, so the
    // image headers cannot settle a choice by depth.
    uint16_t bitCount;
    uint32_t colour;
};

struct ChoiceCase {
    const char* name;
    std::vector<Candidate> candidates;
    int32_t expectedSize;
    uint32_t expectedColour;
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

// Distance from 32 counts before depth: in Exact32DeepestWins the 16-pixel image has 32 bits too
// but loses on size. In NearestSize 16 and 48 are both 16 away and 24 is 8 away. In
// StoredZeroIs256 the distances are 224 and 64; a size of 0 would be 32 away and win.
const ChoiceCase kChoices[] = {
    {"Exact32AmongOthers",
     {{16, 16, 24, 0x111111}, {32, 32, 24, 0x222222}, {48, 48, 24, 0x333333}},
     32,
     0x222222},
    {"Exact32DeepestWins",
     {{32, 32, 4, 0x111111}, {32, 32, 32, 0x222222}, {32, 32, 8, 0x333333}, {16, 16, 32, 0x444444}},
     32,
     0x222222},
    {"EqualDepthsKeepTheFirst", {{32, 32, 8, 0x111111}, {32, 32, 8, 0x222222}}, 32, 0x111111},
    {"NearestSize",
     {{16, 16, 24, 0x111111}, {48, 48, 24, 0x222222}, {24, 24, 24, 0x333333}},
     24,
     0x333333},
    {"EquallyNearPrefersLarger", {{24, 24, 24, 0x111111}, {40, 40, 24, 0x222222}}, 40, 0x222222},
    // A stored size of 0 is 256: far from 32, so the 96 wins (read as 0, it would not).
    {"StoredZeroIs256", {{0, 256, 24, 0x111111}, {96, 96, 24, 0x222222}}, 96, 0x222222},
    {"OnlyImage256", {{0, 256, 24, 0x111111}}, 256, 0x111111},
};

class IconChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(IconChoiceTest, PicksTheImageForTheStandardSize) {
    const ChoiceCase& c = GetParam();
    std::vector<IconImage> images;
    for (const Candidate& candidate : c.candidates)
        images.push_back({candidate.storedSize, candidate.storedSize, 0, candidate.bitCount,
                          SolidImage(candidate.realSize, candidate.colour)});
    const PreviewRaster picture = ReadIconBytes(IconBytes(images));
    ASSERT_EQ(picture.Width(), c.expectedSize);
    ASSERT_EQ(picture.Height(), c.expectedSize);
    const uint32_t colour = c.expectedColour;
    // The image has one colour, so a single pixel tells which candidate was read.
    EXPECT_EQ(picture.Pixel(c.expectedSize / 2, c.expectedSize / 2),
              Rgb(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF));
}

std::string ChoiceCaseName(const ::testing::TestParamInfo<ChoiceCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Choice, IconChoiceTest, ::testing::ValuesIn(kChoices), ChoiceCaseName);

// The colour count tells the depth when the directory's bit count is 0, as in
// smile.ico: 16 colours beat 2.
TEST(IconChoiceTest, ColourCountStandsInForAMissingBitCount) {
    // The 16-colour image stands second, so treating the two as equal and keeping the first would
    // give 0x111111 and fail.
    const Bytes bytes = IconBytes(
        {{32, 32, 2, 0, SolidImage(32, 0x111111)}, {32, 32, 16, 0, SolidImage(32, 0x222222)}});
    EXPECT_EQ(ReadIconBytes(bytes).Pixel(5, 5), Rgb(0x22, 0x22, 0x22));
}

// ---------------------------------------------------------------------------
// Damaged icons: always "Icon image is not valid", never "Stream read error".

struct DamagedCase {
    const char* name;
    Bytes bytes;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

// Works on a copy, so one good icon serves many cases. A size beyond the end would pad with zeros
// instead.
Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Overwrites without growing the icon: offset plus the length of value must stay within it.
Bytes Patched(Bytes bytes, size_t offset, const Bytes& value) {
    for (size_t i = 0; i < value.size(); ++i) bytes[offset + i] = value[i];
    return bytes;
}

std::vector<DamagedCase> DamagedCases() {
    const Bytes image24 = IconDib(TwoByTwo(24, Bytes(16, 0x55)), kNoMask);
    // Other fields patched below: image count at 4, image byte size at 14, image offset at 18.
    // MaskCut drops the last 4 bytes and lowers the size field to match, so only the missing mask
    // row is wrong, while ImageCut leaves the field claiming more than the file holds.
    const Bytes good = IconBytes({{2, 2, 0, 24, image24}});
    // One image: directory entry at 6, its image at 22 (header size at 22,
    // planes at 34, bit count at 36, compression at 38).
    return {
        {"Empty", {}},
        {"HeaderCut", {0, 0, 1}},
        {"ReservedNotZero", IconBytes({{2, 2, 0, 24, image24}}, 1, 1)},
        {"CursorType", IconBytes({{2, 2, 0, 24, image24}}, 0, 2)},
        {"TypeZero", IconBytes({{2, 2, 0, 24, image24}}, 0, 0)},
        {"NoImages", {0, 0, 1, 0, 0, 0}},
        {"DirectoryCut", Cut(good, 15)},
        {"DirectoryLongerThanFile", Patched(good, 4, {200, 0})},
        {"ImageOffsetPastTheEnd", Patched(good, 18, {0xFF, 0xFF, 0, 0})},
        {"ImageOffsetInsideDirectory", Patched(good, 18, {6, 0, 0, 0})},
        {"ImageBytesPastTheEnd", Patched(good, 14, {0xFF, 0xFF, 0, 0})},
        {"ImageCut", Cut(good, good.size() - 12)},
        {"MaskCut",
         Patched(Cut(good, good.size() - 4), 14, {static_cast<uint8_t>(image24.size() - 4)})},
        {"HeaderSizeWrong", Patched(good, 22, {7, 0, 0, 0})},
        {"CoreHeader", Patched(good, 22, {12, 0, 0, 0})},
        {"ZeroPlanes", Patched(good, 34, {0, 0})},
        {"BitCount5", Patched(good, 36, {5, 0})},
        {"RleCompression", Patched(good, 38, {1, 0, 0, 0})},
        {"JpegCompression", Patched(good, 38, {4, 0, 0, 0})},
        {"BrokenPng",
         IconBytes({{2,
                     2,
                     0,
                     32,
                     {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'}}})},
        {"BitmapFileInsteadOfIcon",
         Cut(FileBytes(std::string(PIXORAN_TEST_DATA) + "/bmp/pal1.bmp"), 200)},
    };
}

class DamagedIconTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedIconTest, FailsWithTheIconMessage) {
    // FailureOf gives nothing for an icon that loads and a prefixed text for another exception
    // type, so both fail here.
    EXPECT_EQ(FailureOf(GetParam().bytes), std::optional<std::string>(kInvalid));
}

std::string DamagedCaseName(const ::testing::TestParamInfo<DamagedCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Damaged, DamagedIconTest, ::testing::ValuesIn(DamagedCases()),
                         DamagedCaseName);

}  // namespace
}  // namespace pixoran
