// The PNG reader: exact colours against an independent dump of the stored
// samples (tests/data/png/dump_samples.py), interlacing, gamma edge cases,
// damaged and hostile files, silence, and the PNG output of WritePicture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_writer.h"
#include "reader_test_support.h"
#include "readers.h"
#include "test_util.h"

namespace pixoran {
namespace {

using namespace testing_support;

// Expected when the header claims more pixels than a file of that size can hold.
constexpr const char* kIncomplete =
    "This \"Portable Network Graphics\" image is not valid because it is incomplete (the file "
    "ends too early)";
// Expected when the file ends within the eight signature bytes.
constexpr const char* kNotPng =
    "The file being read is not a valid \"Portable Network Graphics\" image because it contains "
    "an invalid header. This file may be corrupted, try obtaining it again";

// Opens the file anew for each call, so reading begins at its first byte; the test of embedded
// data calls ReadPng itself after a Seek.
PreviewRaster ReadPngFile(const std::string& path) {
    InputFile file(path);
    return ReadPng(file);
}

// How the stored samples become raster colours.
enum class Transparency {
    None,          // no transparency, or a single transparent colour: as stored
    AlphaChannel,  // (c × a + 127) / 255
    PaletteAlpha,  // (c × a + 255) / 256
};

// gAMA holds the gamma times 100000, so 100000 means 1.0 and 35000 means 0.35.
struct SampleCase {
    const char* name;  // png/<name>.png and png/samples/<name>.rgba
    uint32_t gamma;    // the gAMA value, 0 without the chunk
    Transparency transparency;
};

std::ostream& operator<<(std::ostream& out, const SampleCase& c) { return out << c.name; }

// 255 × (v / 255)^(1 / (g / 100000 × 2.2)), rounded half to even.
uint8_t GammaMapped(uint8_t v, uint32_t gamma) {
    // Without this exit the exponent would be infinite and each value below 255 would map to 0.
    if (gamma == 0) return v;
    // With gamma 35000 the exponent is 1 / 0.77 = 1.30, so 128 darkens to 104; with 250000 it is 1
    // / 5.5 = 0.18, and 128 brightens to 225.
    return static_cast<uint8_t>(
        std::nearbyint(255.0 * std::pow(v / 255.0, 1.0 / (gamma / 100000.0 * 2.2))));
}

// Computes the picture from the dumped samples without calling the reader, so a mistake in the
// reader cannot hide in the expected colours.
PreviewRaster ExpectedFromSamples(const SampleCase& c, int32_t width, int32_t height) {
    const std::vector<uint8_t> samples =
        ReadBytes(DataPath(std::string("png/samples/") + c.name + ".rgba"));
    // Four bytes for each pixel and no row padding, so the dump's size also checks the dimensions
    // the reader reported. The leading size_t keeps the whole product out of 32-bit arithmetic.
    EXPECT_EQ(samples.size(), size_t(4) * width * height) << "sample dump of " << c.name;
    PreviewRaster expected(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* s = samples.data() + 4 * (size_t(y) * width + x);
            const uint32_t alpha = s[3];
            // The dump stores red, green, blue, alpha and the raster blue, green, red, hence s[2 -
            // k]. Gamma is applied before alpha: 128 at gamma 100000 becomes 186, and alpha 128
            // then gives (186 × 128 + 127) / 255 = 93.
            for (int k = 0; k < 3; ++k) {
                const uint32_t colour = GammaMapped(s[2 - k], c.gamma);
                uint32_t value = colour;
                // The two blends round differently: colour 1 at alpha 1 gives 128 / 255 = 0 here
                // but 256 / 256 = 1 for a palette. Both give 0 at alpha 0 and keep the colour at
                // alpha 255. With None the dump's alpha byte is ignored.
                if (c.transparency == Transparency::AlphaChannel)
                    value = (colour * alpha + 127) / 255;
                if (c.transparency == Transparency::PaletteAlpha)
                    value = (colour * alpha + 255) / 256;
                expected.Row(y)[3 * x + k] = static_cast<uint8_t>(value);
            }
        }
    return expected;
}

// The gamma and transparency columns are typed in, not taken from the files, so an entry that
// disagrees with its file fails. A new entry needs both the PNG and its sample dump.
constexpr SampleCase kSampleCases[] = {
    // Every PngSuite file carries gAMA 100000 except where noted.
    {"basn0g01", 100000, Transparency::None},
    {"basn0g02", 100000, Transparency::None},
    {"basn0g04", 100000, Transparency::None},
    {"basn0g08", 100000, Transparency::None},
    {"basn0g16", 100000, Transparency::None},  // high bytes
    {"basn2c08", 100000, Transparency::None},
    {"basn2c16", 100000, Transparency::None},
    {"basn3p01", 100000, Transparency::None},
    {"basn3p02", 100000, Transparency::None},
    {"basn3p04", 100000, Transparency::None},
    {"basn3p08", 100000, Transparency::None},
    {"basn4a08", 100000, Transparency::AlphaChannel},
    {"basn4a16", 100000, Transparency::AlphaChannel},
    {"basn6a08", 100000, Transparency::AlphaChannel},
    {"basn6a16", 100000, Transparency::AlphaChannel},
    {"g03n2c08", 35000, Transparency::None},   // darkens
    {"g25n0g16", 250000, Transparency::None},  // brightens the high byte
    {"g10n3p04", 100000, Transparency::None},  // palette entries mapped
    {"tbbn0g04", 100000, Transparency::None},  // single transparent grey: as stored
    {"tbrn2c08", 100000, Transparency::None},  // single transparent colour: as stored
    {"tm3n3p02", 0, Transparency::PaletteAlpha},
    {"tp1n3p08", 100000, Transparency::None},  // tRNS of only 0: as stored
    {"gray-8", 0, Transparency::None},
    {"gray-8-1.8", 65909, Transparency::None},
    {"gray-8-sRGB", 0, Transparency::None},  // sRGB alone changes nothing
    {"palette-8-tRNS", 0, Transparency::PaletteAlpha},
    // Made here with ImageMagick (tests/data/ORIGINS.md).
    {"made/grey2_37x23_plain", 0, Transparency::None},
    {"made/palette4_37x23_plain", 0, Transparency::None},
    {"made/rgba_37x23_plain", 0, Transparency::AlphaChannel},
};

class PngSamplesTest : public testing::TestWithParam<SampleCase> {};

TEST_P(PngSamplesTest, ColoursFollowGammaAndTransparencyRules) {
    // A copy, because its name is pointed at the base name below.
    SampleCase c = GetParam();
    const std::string name = c.name;
    const PreviewRaster actual = ReadPngFile(DataPath("png/" + name + ".png"));
    // The sample dumps of the made files sit beside the others, by base name.
    const std::string base = name.substr(name.find_last_of('/') + 1);
    // "made/rgba_37x23_plain" becomes "rgba_37x23_plain"; a name without a slash stays whole,
    // since npos + 1 is 0. The pointer is borrowed from base, which has to live until the samples
    // are read.
    c.name = base.c_str();
    const PreviewRaster expected = ExpectedFromSamples(c, actual.Width(), actual.Height());
    EXPECT_EQ(FirstDifference(actual, expected), "");
}

// GoogleTest does not accept slashes, dots or hyphens in parameter names, and names such as
// "gray-8-1.8" have them.
std::string SampleName(const testing::TestParamInfo<SampleCase>& info) {
    return pixoran::test::TestNameOf(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Files, PngSamplesTest, testing::ValuesIn(kSampleCases), SampleName);

TEST(PngReaderTest, GammaTableMatchesHandComputedValues) {
    // basn0g08 is a ramp with gamma 1/2.2: stored 0 stays 0, 255 stays 255,
    // and e.g. 128 → 255 × (128/255)^(1/2.2) = 186.07 → 186.
    EXPECT_EQ(GammaMapped(0, 100000), 0);
    EXPECT_EQ(GammaMapped(128, 100000), 186);
    EXPECT_EQ(GammaMapped(255, 100000), 255);
    const PreviewRaster raster = ReadPngFile(DataPath("png/basn0g08.png"));
    const std::vector<uint8_t> samples = ReadBytes(DataPath("png/samples/basn0g08.rgba"));
    // Grey has equal channels, so the raster's blue byte can be compared with the dump's red one.
    for (int32_t x : {0, 1, 17, 31}) {
        const uint8_t stored = samples[4 * x];
        EXPECT_EQ(raster.Row(0)[3 * x], GammaMapped(stored, 100000)) << "x " << x;
    }
}

TEST(PngReaderTest, AlphaZeroIsBlackAndFullAlphaIsTheColour) {
    const PreviewRaster raster = ReadPngFile(DataPath("png/basn6a08.png"));
    const std::vector<uint8_t> samples = ReadBytes(DataPath("png/samples/basn6a08.rgba"));
    int transparent = 0;
    int opaque = 0;
    // The picture is 32 × 32, so i / 32 is the row and i % 32 the column.
    for (int32_t i = 0; i < 32 * 32; ++i) {
        const uint8_t* s = &samples[4 * i];
        const uint8_t* p = raster.Row(i / 32) + 3 * (i % 32);
        if (s[3] == 0) {
            ++transparent;
            EXPECT_EQ(p[0] | p[1] | p[2], 0) << "pixel " << i;
        } else if (s[3] == 255) {
            ++opaque;
            // Red is byte 2 in the raster and byte 0 in the dump. Gamma still applies at full
            // alpha, so "the colour" is the mapped one, not the stored one.
            EXPECT_EQ(p[2], GammaMapped(s[0], 100000)) << "pixel " << i;
        }
    }
    // Both kinds of pixel have to occur, or the checks in the loop would pass without testing
    // anything.
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
}

// Each pair goes through the same reader, so gamma and alpha act alike on both sides and a
// difference points to the order or the joining of the data. The oi9 file splits its image data
// into many chunks; the other variants are interlaced.
TEST(PngReaderTest, InterlacedAndSplitDataGiveTheSamePixels) {
    const std::pair<const char*, const char*> kPairs[] = {
        {"png/basi6a16.png", "png/basn6a16.png"},
        {"png/oi9n2c16.png", "png/basn2c16.png"},
        {"png/made/rgba_37x23_interlaced.png", "png/made/rgba_37x23_plain.png"},
        {"png/made/grey2_37x23_interlaced.png", "png/made/grey2_37x23_plain.png"},
        {"png/made/palette4_37x23_interlaced.png", "png/made/palette4_37x23_plain.png"},
    };
    for (const auto& [variant, plain] : kPairs)
        EXPECT_EQ(FirstDifference(ReadPngFile(DataPath(variant)), ReadPngFile(DataPath(plain))), "")
            << variant;
}

// Replaces the data of the first chunk of `type`, with a correct CRC.
std::vector<uint8_t> WithChunkData(const std::vector<uint8_t>& png, const char* type,
                                   const std::vector<uint8_t>& data) {
    // The chunks begin after the eight signature bytes.
    size_t at = 8;
    // A chunk's length and type take eight bytes, and both have to be there before they are read.
    while (at + 8 <= png.size()) {
        // Lengths are big-endian. The bytes are widened before shifting so that a high bit does
        // not land in the sign of an int.
        const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                                uint32_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0) {
            std::vector<uint8_t> out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
            const uint32_t newLength = static_cast<uint32_t>(data.size());
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(static_cast<uint8_t>(newLength >> shift));
            // A chunk's CRC covers its type and data but not its length, so the range starts after
            // the four length bytes.
            const size_t crcStart = out.size();
            out.insert(out.end(), type, type + 4);
            out.insert(out.end(), data.begin(), data.end());
            const uint32_t crc = static_cast<uint32_t>(
                crc32(0, out.data() + crcStart, static_cast<uInt>(out.size() - crcStart)));
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(static_cast<uint8_t>(crc >> shift));
            // Skips the old chunk whole: 4 bytes of length, 4 of type, the data and 4 of CRC. For
            // an IHDR at 8 with 13 data bytes the copy resumes at 8 + 12 + 13 = 33. The new data
            // may therefore differ in length from the old.
            out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length),
                       png.end());
            return out;
        }
        at += 12 + length;
    }
    // The test is marked as failed here, but the caller still gets a usable file and runs on.
    ADD_FAILURE() << "no " << type << " chunk";
    return png;
}

TEST(PngReaderTest, GammaZeroLeavesSamplesAsStored) {
    // The file's own value is 65909, which would change the greys. With zero in its place they
    // have to equal those of gray-8.png, whose samples are used as stored.
    const std::vector<uint8_t> zeroGamma =
        WithChunkData(ReadBytes(DataPath("png/gray-8-1.8.png")), "gAMA", {0, 0, 0, 0});
    TempFile file(zeroGamma, ".png");
    EXPECT_EQ(FirstDifference(ReadPngFile(file.Path()), ReadPngFile(DataPath("png/gray-8.png"))),
              "");
}

TEST(PngReaderTest, ReadsFromTheFilesCurrentPosition) {
    // The icon reader hands over a file placed at an embedded PNG.
    std::vector<uint8_t> bytes(100, 0xAB);
    const std::vector<uint8_t> png = ReadBytes(DataPath("png/basn2c08.png"));
    bytes.insert(bytes.end(), png.begin(), png.end());
    TempFile file(bytes);
    InputFile input(file.Path());
    // A reader that went back to the start of the file would find 0xAB there instead of the
    // signature.
    input.Seek(100);
    EXPECT_EQ(FirstDifference(ReadPng(input), ReadPngFile(DataPath("png/basn2c08.png"))), "");
}

// A PNG of the given header whose only image data are a few bytes.
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = ReadBytes(DataPath("png/basn2c08.png"));
    std::vector<uint8_t> header(13, 0);
    // Width and height are the first two big-endian fields of IHDR; the last three bytes stay zero
    // for compression, filter and interlace method.
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    header[8] = 8;  // 8-bit RGB, not interlaced
    header[9] = 2;
    // The CRC is made to fit the new header, so a refusal has to come from the claimed size and
    // not from a checksum.
    return WithChunkData(png, "IHDR", header);
}

TEST(PngReaderTest, HeaderClaimingMoreThanTheFileHoldsIsRefusedBeforeAllocating) {
    // Under a 1 MB limit an attempt to allocate the claimed raster would fail
    // with EOutOfMemory; the reader must refuse earlier, by the file size.
    AllocationLimitScope limit(1 << 20);
    // 0x7fffffff is the largest side PNG allows. The last case has a single row, yet at three
    // bytes a pixel that row needs about 6.4 GB, more than 32 bits can count.
    for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{0x7fffffff, 0x7fffffff},
                                        {100000, 100000},
                                        {0x7fffffff, 1}}) {
        TempFile file(PngClaiming(width, height), ".png");
        try {
            ReadPngFile(file.Path());
            ADD_FAILURE() << width << " x " << height << " loaded";
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), kIncomplete) << width << " x " << height;
        }
    }
}

TEST(PngReaderTest, PictureTooLargeForMemoryFailsWithOutOfMemory) {
    // Here the file does hold the data its header claims, so the size check lets it through and
    // the allocation is what fails.
    AllocationLimitScope limit(64 << 10);  // rgb-alpha-8 needs 192 KiB
    EXPECT_THROW(ReadPngFile(DataPath("png/rgb-alpha-8.png")), EOutOfMemory);
}

TEST(PngReaderTest, ShortOrForeignFilesFailWithTheHeaderMessage) {
    const std::vector<uint8_t> png = ReadBytes(DataPath("png/basn2c08.png"));
    // All three are prefixes of a valid file, and 7 is the longest that still lacks part of the
    // signature.
    for (size_t length : {0, 1, 7}) {
        TempFile file(
            std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(length)));
        try {
            ReadPngFile(file.Path());
            ADD_FAILURE() << length << " bytes loaded";
        } catch (const EInvalidGraphic& error) {
            EXPECT_STREQ(error.what(), kNotPng) << length << " bytes";
        }
    }
}

TEST(PngReaderTest, DamagedCopiesLoadOrFailCleanly) {
    // An alpha picture, an interlaced one and a palette with transparency, so that the damage
    // meets different ways of decoding.
    for (const char* name : {"png/basn6a08.png", "png/basi6a16.png", "png/tm3n3p02.png"}) {
        const int refused = SweepDamagedCopies(ReadBytes(DataPath(name)), ReadPng, 1);
        // Damaged copies may load, but if none were refused the sweep would show nothing about
        // failures.
        EXPECT_GT(refused, 0) << name;
    }
}

TEST(PngReaderTest, LibpngWarningsNeverReachTheTerminal) {
    // A damaged CRC on an ancillary chunk is only a warning in libpng.
    std::vector<uint8_t> png = ReadBytes(DataPath("png/gray-8-1.8.png"));
    png = WithChunkData(png, "cHRM", std::vector<uint8_t>(32, 1));
    // Index 41 is 8 signature bytes, 25 for the IHDR chunk (12 + 13) and 8 for the next chunk's
    // length and type. The bit is flipped last, without renewing the CRC, so that the checksum no
    // longer fits.
    png[8 + 25 + 8] ^= 1;  // first data byte of the chunk after IHDR
    TempFile file(png, ".png");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Loading and refusing are both accepted; only the silence is tested.
    try {
        ReadPngFile(file.Path());
    } catch (const EInvalidGraphic&) {
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PngWriterTest, PngNamesGetPngFilesThatReadBack) {
    // The colours are already blended over black here. Reading back the same ones also shows that
    // the written file carries no gamma or alpha that would make the reader change them again.
    const PreviewRaster picture = ReadPngFile(DataPath("png/made/rgba_37x23_plain.png"));
    for (const char* suffix : {".png", ".PNG", ".Png"}) {
        TempFile file({}, suffix);
        WritePicture(picture, file.Path());
        const std::vector<uint8_t> bytes = ReadBytes(file.Path());
        // Stops a short file before memcmp reads eight bytes from it.
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0) << suffix;
        EXPECT_EQ(FirstDifference(ReadPngFile(file.Path()), picture), "") << suffix;
    }
}

TEST(PngWriterTest, OtherNamesStillGetBitmaps) {
    const PreviewRaster picture = ReadPngFile(DataPath("png/basn2c08.png"));
    // Only the last extension counts, so ".png" in the middle of the name does not select PNG.
    TempFile file({}, ".png.bmp");
    WritePicture(picture, file.Path());
    const std::vector<uint8_t> bytes = ReadBytes(file.Path());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
}

TEST(PngWriterTest, UnwritableTargetFailsWithTheFilesMessage) {
    const PreviewRaster picture = ReadPngFile(DataPath("png/basn2c08.png"));
    try {
        // The folder is missing, so the failure comes when the file is created, before any pixel
        // is written. Its wording differs from the "Cannot write file" of a write that fails
        // later.
        WritePicture(picture, "/nonexistent-folder/preview.png");
        FAIL() << "written";
    } catch (const EExportError& error) {
        // Only the start of the message is looked for, because the path and the system's cause
        // follow it.
        EXPECT_NE(std::string(error.what()).find("Cannot create file"), std::string::npos)
            << error.what();
    }
}

// Over white, each channel is the blend over black plus 255 - alpha (the
// background's share), the same for all three; opaque pixels do not change.
TEST(PngReaderTest, AChosenBackgroundTakesTheTransparentPixelsShare) {
    for (const char* name : {"png/basn6a08.png", "png/basn4a08.png", "png/basi6a16.png"}) {
        const std::string path = DataPath(name);
        std::vector<std::string> notes;
        LoadOptions plain;
        // Both loads below share this callback, so notes collects whatever either of them reports.
        plain.onTransparency = [&](const std::string& how) { notes.push_back(how); };
        const PreviewRaster black = LoadPicture(path, plain);
        EXPECT_EQ(notes, std::vector<std::string>{"blended over black"}) << name;
        LoadOptions overWhite;
        overWhite.background = Rgb(255, 255, 255);
        overWhite.onTransparency = plain.onTransparency;
        const PreviewRaster white = LoadPicture(path, overWhite);
        // Still the one notice from the load over black; a second entry would mean the load over
        // white reported too.
        EXPECT_EQ(notes.size(), 1u) << name << ": a chosen background needs no notice";
        int32_t lighter = 0;
        for (int32_t y = 0; y < black.Height(); ++y)
            for (int32_t x = 0; x < black.Width(); ++x) {
                const uint8_t* b = black.Row(y) + 3 * x;
                const uint8_t* w = white.Row(y) + 3 * x;
                // Colour 186 at alpha 128 is 93 over black, and white adds 255 - 128 = 127 to each
                // channel, giving 220. The bytes are subtracted as int, so a negative difference
                // would show instead of wrapping.
                ASSERT_EQ(w[0] - b[0], w[1] - b[1]) << name << " at " << x << "," << y;
                ASSERT_EQ(w[0] - b[0], w[2] - b[2]) << name << " at " << x << "," << y;
                ASSERT_GE(w[0], b[0]);
                lighter += w[0] > b[0];
            }
        // Without a pixel that white made lighter, the checks above would also pass for a
        // background that was ignored.
        EXPECT_GT(lighter, 0) << name;
    }
    // A grey key: the keyed pixels keep their stored grey unless a
    // background is chosen, then they are that colour exactly.
    std::vector<std::string> notes;
    LoadOptions plain;
    plain.onTransparency = [&](const std::string& how) { notes.push_back(how); };
    const PreviewRaster stored = LoadPicture(DataPath("png/tbbn0g04.png"), plain);
    EXPECT_EQ(notes, std::vector<std::string>{"kept in their stored colour"});
    LoadOptions red;
    red.background = Rgb(255, 0, 0);
    const PreviewRaster keyed = LoadPicture(DataPath("png/tbbn0g04.png"), red);
    int32_t reds = 0;
    // The picture is grey, with three equal channels, so a pure red pixel can only come from the
    // chosen background.
    for (int32_t y = 0; y < keyed.Height(); ++y)
        for (int32_t x = 0; x < keyed.Width(); ++x) reds += keyed.Pixel(x, y) == Rgb(255, 0, 0);
    EXPECT_GT(reds, 0);
    // The first load chose no background, so its corner pixel has to remain a grey.
    EXPECT_EQ(stored.Pixel(0, 0) == Rgb(255, 0, 0), false);
}

}  // namespace
}  // namespace pixoran
