#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "imaging/dib_test_bytes.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "readers.h"
#include "test_util.h"

namespace pixoran {
namespace {

using namespace testing_bytes;
using Colours = std::vector<std::vector<uint32_t>>;

constexpr const char* kInvalid = "Bitmap image is not valid";
constexpr const char* kReadError = "Stream read error";

std::string CorpusPath(const std::string& name) {
    return std::string(PIXORAN_TEST_DATA) + "/bmp/" + name;
}

PreviewRaster ReadBitmapPath(const std::string& path) {
    InputFile file(path);
    return ReadBitmap(file);
}

PreviewRaster ReadBitmapBytes(const Bytes& bytes) {
    return ReadBitmapPath(WriteTempFile(bytes, ".bmp"));
}

// Keeps the allocation limit low for one scope, so that a reader that tried to
// allocate what a lying header claims would fail with "Out of memory" instead of
// the expected message.
class AllocationCap {
  public:
    explicit AllocationCap(size_t bytes) { SetAllocationLimit(bytes); }
    ~AllocationCap() { SetAllocationLimit(0); }
};

// The message and exception type a read ends with, or nothing when it loads.
struct Failure {
    std::string message;
    bool isReadError = false;
    bool isInvalidGraphic = false;
};

template <typename Read>
std::optional<Failure> FailureOf(Read read) {
    try {
        read();
    } catch (const EReadError& error) {
        return Failure{error.what(), true, false};
    } catch (const EInvalidGraphic& error) {
        return Failure{error.what(), false, true};
    } catch (const std::exception& error) {
        return Failure{error.what(), false, false};
    }
    return std::nullopt;
}

void ExpectFailure(const std::optional<Failure>& failure, const std::string& message) {
    ASSERT_TRUE(failure.has_value()) << "expected \"" << message << "\", but the picture loaded";
    EXPECT_EQ(failure->message, message);
    if (message == kReadError) {
        EXPECT_TRUE(failure->isReadError) << "not an EReadError";
    }
    if (message == kInvalid) {
        EXPECT_TRUE(failure->isInvalidGraphic) << "not an EInvalidGraphic";
    }
}

// ---------------------------------------------------------------------------
// The shared corpus: every file gives the outcome its manifest requires.

struct CorpusCase {
    const char* file;
    int32_t width;
    int32_t height;
    const char* message;  // nullptr: must load
};

const CorpusCase kCorpus[] = {
    {"pal1.bmp", 127, 64, nullptr},
    {"pal1bg.bmp", 127, 64, nullptr},
    {"pal4.bmp", 127, 64, nullptr},
    {"pal4rle.bmp", 127, 64, nullptr},
    {"pal8.bmp", 127, 64, nullptr},
    {"pal8rle.bmp", 127, 64, nullptr},
    {"pal8topdown.bmp", 127, 64, nullptr},
    {"pal8os2.bmp", 127, 64, nullptr},
    {"pal8v5.bmp", 127, 64, nullptr},
    {"rgb16.bmp", 127, 64, nullptr},
    {"rgb16-565.bmp", 127, 64, nullptr},
    {"rgb24.bmp", 127, 64, nullptr},
    {"rgb32.bmp", 127, 64, nullptr},
    {"rgba32.bmp", 127, 64, nullptr},
    {"rgb24jpeg.bmp", 0, 0, kInvalid},  // either; we refuse JPEG inside a bitmap
    {"shortfile.bmp", 0, 0, kReadError},
    {"badrle.bmp", 127, 64, nullptr},  // either; runs past the row end are cut
    {"reallybig.bmp", 0, 0, kReadError},
    {"shira_bird8.bmp", 192, 144, nullptr},
    {"empty.bmp", 0, 0, nullptr},
    {"gif_named_bmp.bmp", 0, 0, kInvalid},
    {"rgb24_cut.bmp", 0, 0, kReadError},
};

class BitmapCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(BitmapCorpusTest, GivesTheRequiredOutcome) {
    const CorpusCase& c = GetParam();
    const AllocationCap cap(64 << 20);
    PreviewRaster picture;
    const std::optional<Failure> failure =
        FailureOf([&] { picture = ReadBitmapPath(CorpusPath(c.file)); });
    if (c.message) {
        ExpectFailure(failure, c.message);
        return;
    }
    ASSERT_FALSE(failure.has_value()) << failure->message;
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_EQ(picture.Height(), c.height);
}

std::string CorpusCaseName(const ::testing::TestParamInfo<CorpusCase>& info) {
    return pixoran::test::TestNameOf(info.param.file);
}

INSTANTIATE_TEST_SUITE_P(Corpus, BitmapCorpusTest, ::testing::ValuesIn(kCorpus), CorpusCaseName);

// ---------------------------------------------------------------------------
// Corpus colours: palettes resolved, variants of one picture identical.

TEST(BitmapCorpusColours, TwoColourPaletteIsResolvedToItsColours) {
    const PreviewRaster picture = ReadBitmapPath(CorpusPath("pal1bg.bmp"));
    std::map<uint32_t, int> counts;
    for (const auto& row : RasterColours(picture))
        for (uint32_t colour : row) ++counts[colour];
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_GT(counts[0x4040FF], 0);
    EXPECT_GT(counts[0x40FF40], 0);
}

TEST(BitmapCorpusColours, VariantsGiveTheSamePicturePixelForPixel) {
    struct Pair {
        const char* variant;
        const char* reference;
    } pairs[] = {
        {"pal4rle.bmp", "pal4.bmp"}, {"pal8rle.bmp", "pal8.bmp"}, {"pal8topdown.bmp", "pal8.bmp"},
        {"pal8os2.bmp", "pal8.bmp"}, {"pal8v5.bmp", "pal8.bmp"},  {"rgb32.bmp", "rgb24.bmp"},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.variant);
        EXPECT_TRUE(SameRaster(ReadBitmapPath(CorpusPath(pair.variant)),
                               ReadBitmapPath(CorpusPath(pair.reference))));
    }
}

// rgba32.bmp's masks put red in the top byte of each 32-bit word, alpha in the
// next, then green, then blue; its colours must arrive as stored, whatever the
// alpha. The expectation is taken from the file's bytes directly.
TEST(BitmapCorpusColours, AlphaBitmapKeepsItsStoredColours) {
    std::ifstream in(CorpusPath("rgba32.bmp"), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t offset = bytes[10] | bytes[11] << 8;
    ASSERT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 70),
              (Bytes{0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0}));
    const PreviewRaster picture = ReadBitmapPath(CorpusPath("rgba32.bmp"));
    ASSERT_EQ(picture.Width(), 127);
    bool sawPartialAlpha = false;
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) {
            const uint8_t* p =
                &bytes[offset + (static_cast<size_t>(picture.Height() - 1 - y) * 127 + x) * 4];
            sawPartialAlpha |= p[2] != 0 && p[2] != 255;
            ASSERT_EQ(picture.Pixel(x, y), Rgb(p[3], p[1], p[0])) << x << ", " << y;
        }
    EXPECT_TRUE(sawPartialAlpha);
}

// ---------------------------------------------------------------------------
// Hand-made 2 × 2 bitmaps of every depth and layout, with known pixel bytes.
// Rows are stored bottom-up unless the height is negative.

struct MadeCase {
    const char* name;
    DibLayout layout;
    Colours expected;  // 0xRRGGBB, top row first
};

const std::vector<uint32_t> kFivePalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

std::vector<MadeCase> MadeCases() {
    std::vector<MadeCase> cases;
    auto add = [&](const char* name, DibLayout layout, Colours expected) {
        cases.push_back(MadeCase{name, std::move(layout), std::move(expected)});
    };
    const Colours primaries = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};

    DibLayout s;
    s.bitCount = 1;
    s.palette = {0x112233, 0x445566};
    s.pixels = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    add("Bits1", s, {{0x112233, 0x445566}, {0x445566, 0x112233}});

    s = DibLayout{};
    s.bitCount = 4;
    s.palette = kFivePalette;
    s.pixels = {0x34, 0, 0, 0, 0x12, 0, 0, 0};
    add("Bits4", s, primaries);

    s = DibLayout{};
    s.bitCount = 8;
    s.palette = kFivePalette;
    s.pixels = {3, 4, 0, 0, 1, 2, 0, 0};
    add("Bits8", s, primaries);

    // Fewer palette entries than the bit count allows (biClrUsed), and an
    // index beyond them: black.
    s = DibLayout{};
    s.bitCount = 8;
    s.coloursUsed = 2;
    s.palette = {0x808080, 0x102030};
    s.pixels = {1, 200, 0, 0, 0, 1, 0, 0};
    add("Bits8ShortPalette", s, {{0x808080, 0x102030}, {0x102030, 0x000000}});

    // 16 bits, default 5-5-5: top bit ignored; 5-bit v -> (v * 255 + 15) / 31.
    s = DibLayout{};
    s.bitCount = 16;
    s.pixels = {0x1F, 0x00, 0x1E, 0x06, 0x00, 0xFC, 0xE0, 0x03};
    add("Bits16Default555", s, {{0xFF0000, 0x00FF00}, {0x0000FF, 0x0884F7}});

    // 16 bits 5-6-5 bit fields: 6-bit g -> (g * 255 + 31) / 63.
    s = DibLayout{};
    s.bitCount = 16;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = {0x3E, 0x0C, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07};
    add("Bits16Fields565", s, {{0xFF0000, 0x00FF00}, {0x0886F7, 0xFFFFFF}});

    s = DibLayout{};
    s.bitCount = 24;
    s.pixels = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    add("Bits24", s, primaries);

    // 32 bits B, G, R, X: the fourth byte is ignored.
    s = DibLayout{};
    s.bitCount = 32;
    s.pixels = {0xFF, 0, 0, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0xFF, 0x12, 0, 0xFF, 0, 0xFF};
    add("Bits32", s, primaries);

    // 32-bit bit fields with an alpha mask in a version 5 header: alpha ignored.
    s = DibLayout{};
    s.headerSize = 124;
    s.bitCount = 32;
    s.compression = 3;
    s.masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
    s.pixels = {0x00, 0xFF, 0x00, 0x00, 0x80, 0x40, 0x30, 0x20,
                0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00};
    add("Bits32FieldsAlphaV5", s, {{0xFF0000, 0x00FF00}, {0x0000FF, 0x203040}});

    // 10-bit channels keep their top 8 bits.
    s = DibLayout{};
    s.bitCount = 32;
    s.compression = 3;
    s.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    s.pixels = {0xFF, 0x03, 0,    0,    0xFF, 0xFF, 0xFF, 0x3F,
                0x00, 0x00, 0xF0, 0x3F, 0x00, 0xFC, 0x0F, 0x00};
    add("Bits32Fields101010", s, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}});

    // ALPHABITFIELDS after a 40-byte header: four masks follow it.
    s = DibLayout{};
    s.bitCount = 16;
    s.compression = 6;
    s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    s.pixels = {0x0F, 0x00, 0xFF, 0xFF, 0x00, 0x0F, 0xF0, 0x10};
    add("Bits16AlphaFields4444", s, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}});

    s = DibLayout{};
    s.height = -2;
    s.bitCount = 8;
    s.palette = kFivePalette;
    s.pixels = {1, 2, 0, 0, 3, 4, 0, 0};
    add("TopDown", s, primaries);

    // OS/2 1.x: 12-byte header, 3-byte palette entries.
    s = DibLayout{};
    s.headerSize = 12;
    s.bitCount = 8;
    s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    s.pixels = {3, 4, 0, 0, 1, 2, 0, 0};
    add("Os2Core", s, primaries);

    // OS/2 2.x headers: any length up to 64 bytes, 4-byte palette entries.
    s = DibLayout{};
    s.headerSize = 64;
    s.bitCount = 4;
    s.palette = kFivePalette;
    s.pixels = {0x34, 0, 0, 0, 0x12, 0, 0, 0};
    add("Os2Version2", s, primaries);

    s = DibLayout{};
    s.headerSize = 108;
    s.bitCount = 24;
    s.pixels = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    add("Version4Header", s, primaries);

    return cases;
}

// The RLE cases use grey as palette colour 0, so that pixels the data never
// write are told apart from black.
constexpr uint32_t kGrey = 0x808080;

std::vector<MadeCase> RleCases() {
    std::vector<MadeCase> cases;
    const std::vector<uint32_t> palette = {kGrey, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456};
    DibLayout s;
    s.width = 4;
    s.height = 3;
    s.bitCount = 8;
    s.compression = 1;
    s.palette = palette;
    // Bottom row: a run of 4 reds. Middle: 3 literal pixels, then a delta one
    // right and one down to the top row, which gets nothing before the end.
    s.pixels = {4, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 2, 1, 1, 0, 1};
    cases.push_back({"Rle8RunsLiteralsDelta",
                     s,
                     {{kGrey, kGrey, kGrey, kGrey},
                      {0x00FF00, 0x0000FF, 0xFFFFFF, kGrey},
                      {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}}});

    // Runs longer than the row are cut at its end, literals too; the next row
    // starts only at the end-of-line code. The delta past the last row ends it.
    s.pixels = {9, 5, 3, 1, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 2, 0, 9};
    cases.push_back({"Rle8OverrunsAreCut",
                     s,
                     {{kGrey, kGrey, kGrey, kGrey},
                      {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                      {0x123456, 0x123456, 0x123456, 0x123456}}});

    s.compression = 2;
    s.bitCount = 4;
    s.height = 2;
    // Bottom: run of 4 alternating 1, 2. Top: 3 literal nibbles 3, 4, 5, end.
    s.pixels = {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
    cases.push_back(
        {"Rle4RunsAndLiterals",
         s,
         {{0x0000FF, 0xFFFFFF, 0x123456, kGrey}, {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00}}});

    // Odd literal of 5 nibbles = 3 bytes, padded to 4.
    s.height = 1;
    s.width = 6;
    s.pixels = {0, 5, 0x12, 0x34, 0x50, 0x00, 1, 0x50, 0, 1};
    cases.push_back({"Rle4OddLiteralIsPadded",
                     s,
                     {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456, 0x123456}}});

    // Top-down RLE: the first stored row is the top one.
    s = DibLayout{};
    s.width = 2;
    s.height = -2;
    s.bitCount = 8;
    s.compression = 1;
    s.palette = palette;
    s.pixels = {2, 1, 0, 0, 2, 3, 0, 1};
    cases.push_back({"Rle8TopDown", s, {{0xFF0000, 0xFF0000}, {0x0000FF, 0x0000FF}}});
    return cases;
}

void PrintTo(const MadeCase& c, std::ostream* out) { *out << c.name; }

class MadeBitmapTest : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadeBitmapTest, GivesTheKnownColours) {
    const MadeCase& c = GetParam();
    const PreviewRaster picture = ReadBitmapBytes(BmpBytes(c.layout));
    EXPECT_EQ(RasterColours(picture), c.expected) << RasterText(picture);
}

std::string MadeCaseName(const ::testing::TestParamInfo<MadeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Depths, MadeBitmapTest, ::testing::ValuesIn(MadeCases()), MadeCaseName);
INSTANTIATE_TEST_SUITE_P(Rle, MadeBitmapTest, ::testing::ValuesIn(RleCases()), MadeCaseName);

// ---------------------------------------------------------------------------
// Empty and damaged files.

TEST(BitmapReaderTest, EmptyFileIsAnEmptyPicture) {
    const PreviewRaster picture = ReadBitmapBytes({});
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
}

TEST(BitmapReaderTest, ReadsFromTheFilesCurrentPosition) {
    DibLayout s;
    s.bitCount = 8;
    s.palette = kFivePalette;
    s.pixels = {3, 4, 0, 0, 1, 2, 0, 0};
    Bytes bytes = {'j', 'u', 'n', 'k'};
    Append(bytes, BmpBytes(s));
    InputFile file(WriteTempFile(bytes, ".bmp"));
    file.Seek(4);
    EXPECT_EQ(RasterColours(ReadBitmap(file)),
              (Colours{{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}}));
}

// Zero columns or rows: an empty picture of that size, read at once even
// when the other side is as large as a header can make it.
TEST(BitmapReaderTest, PictureWithoutPixelsIsEmpty) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        uint32_t compression;
    } cases[] = {{"no columns", 0, 0x7FFFFFFF, 0},
                 {"no rows", 0x7FFFFFFF, 0, 0},
                 {"no columns, RLE", 0, 0x7FFFFFFF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibLayout s;
        s.width = c.width;
        s.height = c.height;
        s.bitCount = 8;
        s.compression = c.compression;
        s.palette = kFivePalette;
        const PreviewRaster picture = ReadBitmapBytes(BmpBytes(s));
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
        EXPECT_TRUE(picture.Empty());
    }
}

// A header that changes one field of a good 2 × 2 8-bit bitmap.
Bytes Patched(size_t offset, std::vector<uint8_t> value) {
    DibLayout s;
    s.bitCount = 8;
    s.palette = kFivePalette;
    s.pixels = {3, 4, 0, 0, 1, 2, 0, 0};
    Bytes bytes = BmpBytes(s);
    for (size_t i = 0; i < value.size(); ++i) bytes[offset + i] = value[i];
    return bytes;
}

Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Field offsets in a file with a 40-byte header, from the file's start: pixel
// offset 10, header size 14, width 18, height 22, planes 26, bit count 28,
// compression 30; the palette from 54, the pixels after it.
struct DamagedCase {
    const char* name;
    Bytes bytes;
    const char* message;
};

std::vector<DamagedCase> DamagedCases() {
    const Bytes good = Patched(0, {});
    std::vector<DamagedCase> cases = {
        {"OneByte", {'B'}, kInvalid},
        {"NotBm", {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kInvalid},
        {"GifSignature", {'G', 'I', 'F', '8', '9', 'a'}, kInvalid},
        {"OnlyMagic", {'B', 'M'}, kReadError},
        {"FileHeaderCut", Cut(good, 10), kReadError},
        {"InfoHeaderCut", Cut(good, 40), kReadError},
        {"PaletteCut", Cut(good, 60), kReadError},
        {"PixelsCut", Cut(good, good.size() - 1), kReadError},
        {"PixelOffsetPastTheEnd", Patched(10, {0xFF, 0xFF, 0, 0}), kReadError},
        {"PixelOffsetInsideHeader", Patched(10, {20, 0, 0, 0}), kInvalid},
        {"ZeroPlanes", Patched(26, {0, 0}), kInvalid},
        {"BitCount7", Patched(28, {7, 0}), kInvalid},
        {"BitCount0", Patched(28, {0, 0}), kInvalid},
        {"JpegInside", Patched(30, {4, 0, 0, 0}), kInvalid},
        {"PngInside", Patched(30, {5, 0, 0, 0}), kInvalid},
        {"UnknownCompression", Patched(30, {9, 0, 0, 0}), kInvalid},
        {"Rle4At8Bits", Patched(30, {2, 0, 0, 0}), kInvalid},
        {"BitFieldsAt8Bits", Patched(30, {3, 0, 0, 0}), kInvalid},
        {"HeaderSize200", Patched(14, {200, 0, 0, 0}), kInvalid},
        {"HeaderSize8", Patched(14, {8, 0, 0, 0}), kInvalid},
        {"NegativeWidth", Patched(18, {0xFE, 0xFF, 0xFF, 0xFF}), kInvalid},
    };

    // A mask whose bits are not adjacent cannot be a channel.
    DibLayout s;
    s.bitCount = 16;
    s.compression = 3;
    s.masks = {0xF801, 0x07E0, 0x001E};
    s.pixels = Bytes(8, 0);
    cases.push_back({"ScatteredMask", BmpBytes(s), kInvalid});

    // An RLE stream that stops before its end code and before the last row.
    s = DibLayout{};
    s.width = 4;
    s.height = 3;
    s.bitCount = 8;
    s.compression = 1;
    s.palette = kFivePalette;
    s.pixels = {4, 1, 0, 0, 2};
    cases.push_back({"RleStreamCut", BmpBytes(s), kReadError});
    return cases;
}

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedBitmapTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedBitmapTest, FailsWithTheBitmapMessage) {
    const DamagedCase& c = GetParam();
    ExpectFailure(FailureOf([&] { ReadBitmapBytes(c.bytes); }), c.message);
}

std::string DamagedCaseName(const ::testing::TestParamInfo<DamagedCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Damaged, DamagedBitmapTest, ::testing::ValuesIn(DamagedCases()),
                         DamagedCaseName);

// A header that claims far more pixels than the file holds fails at once with
// "Stream read error": with memory capped at 16 MB, any attempt to allocate
// the claimed raster would end in "Out of memory" instead.
TEST(BitmapReaderTest, HugeHeaderInSmallFileFailsBeforeAllocating) {
    struct Case {
        const char* name;
        uint16_t bitCount;
        uint32_t compression;
    } cases[] = {
        {"24 bits", 24, 0}, {"8 bits", 8, 0}, {"1 bit", 1, 0}, {"RLE8", 8, 1}, {"RLE4", 4, 2}};
    const AllocationCap cap(16 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibLayout s;
        s.width = 100000;
        s.height = 100000;
        s.bitCount = c.bitCount;
        s.compression = c.compression;
        if (c.bitCount <= 8) s.palette = kFivePalette;
        s.pixels = Bytes(1024 - 54 - 4 * s.palette.size(), 0x11);
        const Bytes bytes = BmpBytes(s);
        ASSERT_EQ(bytes.size(), 1024u);
        ExpectFailure(FailureOf([&] { ReadBitmapBytes(bytes); }), kReadError);
    }
}

// Large but honest: an RLE picture whose data could describe it is allocated
// and unwritten rows take palette colour 0.
TEST(BitmapReaderTest, RleEndingEarlyFillsTheRestWithColourZero) {
    DibLayout s;
    s.width = 2000;
    s.height = 1500;
    s.bitCount = 8;
    s.compression = 1;
    s.palette = {kGrey, 0xFF0000};
    s.coloursUsed = 2;
    s.pixels = {255, 1, 0, 1};
    const PreviewRaster picture = ReadBitmapBytes(BmpBytes(s));
    ASSERT_EQ(picture.Width(), 2000);
    ASSERT_EQ(picture.Height(), 1500);
    EXPECT_EQ(picture.Pixel(0, 1499), Rgb(0xFF, 0, 0));
    EXPECT_EQ(picture.Pixel(254, 1499), Rgb(0xFF, 0, 0));
    EXPECT_EQ(picture.Pixel(255, 1499), Rgb(0x80, 0x80, 0x80));
    EXPECT_EQ(picture.Pixel(1999, 0), Rgb(0x80, 0x80, 0x80));
}

}  // namespace
}  // namespace pixoran
