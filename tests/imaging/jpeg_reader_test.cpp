// The JPEG reader against libjpeg's own decode of the same files: colour as
// libjpeg gives it, grey quantised to 236 levels with libjpeg's dithering, CMYK
// converted to colour, warnings silent, failures as "JPEG error #<number>".
#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "reader_test_support.h"
#include "readers.h"

namespace pixoran {
namespace {

using namespace testing_support;

PreviewRaster ReadJpegFile(const std::string& path) {
    InputFile file(path);
    return ReadJpeg(file);
}

// libjpeg's decode of a valid file, as rows of `components` bytes per pixel.
// With `quantiseGrey`, grey files are quantised to 236 levels (default
// dithering) and resolved through libjpeg's colour map.
struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    std::vector<uint8_t> pixels;
};

struct TestErrorManager {
    // Must stay the first member: libjpeg keeps a pointer to it alone, and TestErrorExit casts
    // that pointer back to the whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void TestErrorExit(j_common_ptr info) {
    // libjpeg does not expect error_exit to return, so control jumps back into ReferenceGuarded,
    // where setjmp then gives 1.
    longjmp(reinterpret_cast<TestErrorManager*>(info->err)->jump, 1);
}

// Plain data shared by the guarded steps of the reference decode.
struct Reference {
    TestErrorManager error;
    jpeg_decompress_struct info;
    // Not copied by libjpeg, so the vector has to live until the decode is finished.
    const std::vector<uint8_t>* bytes;
    J_COLOR_SPACE space;
    bool quantiseGrey;
    uint8_t* pixels;
    int components;
};

void ReferenceStart(Reference& r) {
    jpeg_create_decompress(&r.info);
    jpeg_mem_src(&r.info, r.bytes->data(), static_cast<unsigned long>(r.bytes->size()));
    jpeg_read_header(&r.info, TRUE);
    // jpeg_read_header fills in libjpeg's own defaults, so the output settings are made after it,
    // and before jpeg_start_decompress, which acts on them.
    r.info.out_color_space = r.space;
    if (r.quantiseGrey) {
        r.info.quantize_colors = TRUE;
        r.info.desired_number_of_colors = 236;
    }
    jpeg_start_decompress(&r.info);
}

void ReferenceRows(Reference& r) {
    // The output size is final only after jpeg_start_decompress, which is why the rows are a
    // separate step with the pixel buffer set in between.
    const size_t rowBytes = size_t(r.info.output_width) * r.components;
    while (r.info.output_scanline < r.info.output_height) {
        JSAMPROW row = r.pixels + r.info.output_scanline * rowBytes;
        jpeg_read_scanlines(&r.info, &row, 1);
        // Quantised rows hold indices into the colour map, so each is replaced in place by the
        // grey level it stands for.
        if (r.quantiseGrey)
            for (uint32_t x = 0; x < r.info.output_width; ++x) row[x] = r.info.colormap[0][row[x]];
    }
    jpeg_finish_decompress(&r.info);
}

// Holds no C++ object with a destructor, as the longjmp requires.
bool ReferenceGuarded(Reference& r, void (*step)(Reference&)) {
    // Gives 0 when set and 1 after an error. The setjmp sits in the function that calls the step,
    // because jumping into a function that has already returned is undefined.
    if (setjmp(r.error.jump) != 0) return false;
    step(r);
    return true;
}

Decoded LibjpegDecode(const std::string& path, J_COLOR_SPACE space, bool quantiseGrey) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    Reference r{};
    r.info.err = jpeg_std_error(&r.error.pub);
    // Replaces the default handler, which ends the program. jpeg_std_error fills in the handlers,
    // so it has to run first.
    r.error.pub.error_exit = TestErrorExit;
    r.bytes = &bytes;
    r.space = space;
    r.quantiseGrey = quantiseGrey;
    Decoded out;
    if (ReferenceGuarded(r, ReferenceStart)) {
        out.width = r.info.output_width;
        out.height = r.info.output_height;
        out.components = r.components = quantiseGrey ? 1 : r.info.output_components;
        // Allocated between the guarded steps, so no jump can cross the vector while it changes.
        out.pixels.resize(size_t(out.width) * out.height * out.components);
        r.pixels = out.pixels.data();
        if (!ReferenceGuarded(r, ReferenceRows)) ADD_FAILURE() << "libjpeg failed on " << path;
    } else {
        ADD_FAILURE() << "libjpeg failed on " << path;
    }
    // Runs after success and failure alike and frees what libjpeg holds in either case.
    jpeg_destroy_decompress(&r.info);
    return out;
}

// Our raster from libjpeg's RGB or grey pixels.
PreviewRaster AsRaster(const Decoded& decoded) {
    PreviewRaster raster(static_cast<int32_t>(decoded.width), static_cast<int32_t>(decoded.height));
    for (uint32_t y = 0; y < decoded.height; ++y)
        for (uint32_t x = 0; x < decoded.width; ++x) {
            const uint8_t* p =
                decoded.pixels.data() + (size_t(y) * decoded.width + x) * decoded.components;
            uint8_t* q = raster.Row(static_cast<int32_t>(y)) + 3 * x;
            if (decoded.components == 1) {
                q[0] = q[1] = q[2] = p[0];
            } else {
                // libjpeg gives red first, the raster stores blue first.
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        }
    return raster;
}

// Mean absolute difference per channel byte: one channel off by 3 in every pixel gives 1.0. Both
// pictures must have the same size, since the loops follow a, and must not be empty, as the sum is
// divided by the pixel count.
double MeanDifference(const PreviewRaster& a, const PreviewRaster& b) {
    double sum = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t i = 0; i < 3 * a.Width(); ++i)
            sum += std::abs(int(a.Row(y)[i]) - int(b.Row(y)[i]));
    return sum / (3.0 * a.Width() * a.Height());
}

TEST(JpegReaderTest, ColourPicturesAreLibjpegsDefaultDecode) {
    // Baseline, progressive (block smoothing matters there), arithmetic coded,
    // EXIF orientation ignored, and stray bytes before a marker.
    for (const char* name :
         {"jpeg/testorig.jpg", "jpeg/cat.jpg", "jpeg/testimgari.jpg", "jpeg/flower.jpg",
          "jpeg/hopper_orientation_6.jpg", "jpeg/junk_jpeg_header.jpg"}) {
        const PreviewRaster expected = AsRaster(LibjpegDecode(DataPath(name), JCS_RGB, false));
        // An empty string means no difference: the match has to be exact, not close.
        EXPECT_EQ(FirstDifference(ReadJpegFile(DataPath(name)), expected), "") << name;
    }
}

TEST(JpegReaderTest, GreyIsQuantisedTo236LevelsWithLibjpegsDithering) {
    const std::string path = DataPath("jpeg/hopper_gray.jpg");
    const PreviewRaster raster = ReadJpegFile(path);
    EXPECT_EQ(FirstDifference(raster, AsRaster(LibjpegDecode(path, JCS_GRAYSCALE, true))), "");

    std::set<uint8_t> levels;
    for (int32_t y = 0; y < raster.Height(); ++y)
        for (int32_t x = 0; x < raster.Width(); ++x) {
            const uint8_t* p = raster.Row(y) + 3 * x;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << x << ", " << y;
            levels.insert(p[0]);
        }
    EXPECT_LE(levels.size(), 236u);
    // Dithering keeps the picture close to the unquantised grey, but not equal.
    const PreviewRaster plain = AsRaster(LibjpegDecode(path, JCS_GRAYSCALE, false));
    // Without this, a reader that skipped quantising would pass the closeness check below.
    EXPECT_NE(FirstDifference(raster, plain), "");
    EXPECT_LT(MeanDifference(raster, plain), 1.0);
}

TEST(JpegReaderTest, CmykIsConvertedToColour) {
    // testorig_cmyk.jpg is testorig.jpg saved as Adobe (inverted) CMYK.
    const PreviewRaster cmyk = ReadJpegFile(DataPath("jpeg/testorig_cmyk.jpg"));
    const PreviewRaster colour = ReadJpegFile(DataPath("jpeg/testorig.jpg"));
    ASSERT_EQ(cmyk.Width(), colour.Width());
    ASSERT_EQ(cmyk.Height(), colour.Height());
    // Saving again as JPEG loses a little, so the pictures need to be close, not equal.
    EXPECT_LT(MeanDifference(cmyk, colour), 2.0);
}

TEST(JpegReaderTest, TruncatedPicturesLoadWithTheMissingPartGrey) {
    const PreviewRaster raster = ReadJpegFile(DataPath("jpeg/testorig_cut_half.jpg"));
    const uint8_t* last = raster.Row(raster.Height() - 1) + 3 * (raster.Width() - 1);
    // Blocks without data keep zero coefficients, which decode to the middle level, 128.
    EXPECT_EQ(last[0], 128);
    EXPECT_EQ(last[1], 128);
    EXPECT_EQ(last[2], 128);
    const PreviewRaster whole = ReadJpegFile(DataPath("jpeg/testorig.jpg"));
    EXPECT_EQ(std::memcmp(raster.Row(0), whole.Row(0), 3 * size_t(raster.Width())), 0);
}

TEST(JpegReaderTest, DamageIsNotedOnceAndOnlyForDamagedData) {
    struct Case {
        const char* name;
        const char* damage;
    };
    const Case cases[] = {
        {"jpeg/testorig_cut_half.jpg", "the JPEG data end early; the rest is grey"},
        {"jpeg/testorig.jpg", nullptr},
        {"jpeg/junk_jpeg_header.jpg", nullptr},  // junk before a marker: no pixel made up
    };
    for (const Case& c : cases) {
        InputFile file(DataPath(c.name));
        const std::unique_ptr<PictureRows> rows = OpenJpegRows(file);
        std::vector<std::string> notes;
        rows->OnDamage([&](const std::string& what) { notes.push_back(what); });
        ReadWholePicture(*rows);
        if (c.damage != nullptr)
            EXPECT_EQ(notes, std::vector<std::string>{c.damage}) << c.name;
        else
            EXPECT_TRUE(notes.empty()) << c.name;
    }
}

TEST(JpegReaderTest, WarningsNeverReachTheTerminal) {
    // libjpeg's default message handler prints to stderr, so both streams are captured while the
    // pictures are read and dropped.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (const char* name :
         {"jpeg/truncated_jpeg.jpg", "jpeg/junk_jpeg_header.jpg", "jpeg/testorig_cut_half.jpg"})
        ReadJpegFile(DataPath(name));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JpegReaderTest, HeaderClaimingMoreThanTheFileHoldsIsRefusedBeforeAllocating) {
    std::vector<uint8_t> bytes = ReadBytes(DataPath("jpeg/testorig.jpg"));
    // The baseline frame header (FF C0): height and width after the precision.
    size_t at = 2;
    while (at + 1 < bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] == 0xC0)) ++at;
    // If no marker is found the search stops at the last byte and this fails; otherwise it makes
    // sure that the last byte written, at + 8, exists.
    ASSERT_LT(at + 9, bytes.size());
    for (size_t i : {at + 5, at + 7}) {
        // 0xEA60 is 234 × 256 + 96, written high byte first to the height and then the width. At 3
        // bytes a pixel that picture would need 10.8 billion bytes, far over the 1 MiB limit set
        // below.
        bytes[i] = 0xEA;  // 60000
        bytes[i + 1] = 0x60;
    }
    TempFile file(bytes, ".jpg");
    AllocationLimitScope limit(1 << 20);
    try {
        ReadJpegFile(file.Path());
        FAIL() << "loaded";
    } catch (const EInvalidGraphic& error) {
        // The expected number comes from libjpeg's own header: a warning code there, but here the
        // read has to fail with it.
        EXPECT_STREQ(error.what(), ("JPEG error #" + std::to_string(JWRN_JPEG_EOF)).c_str());
    }
}

TEST(JpegReaderTest, PictureTooLargeForMemoryFailsWithOutOfMemory) {
    AllocationLimitScope limit(64 << 10);  // flower.jpg needs about 500 KiB
    EXPECT_THROW(ReadJpegFile(DataPath("jpeg/flower.jpg")), EOutOfMemory);
}

TEST(JpegReaderTest, DamagedCopiesLoadOrFailWithAJpegError) {
    const std::vector<uint8_t> bytes = ReadBytes(DataPath("jpeg/testorig.jpg"));
    const int refused = SweepDamagedCopies(
        bytes,
        [](InputFile& file) {
            try {
                return ReadJpeg(file);
            } catch (const EInvalidGraphic& error) {
                // rfind from position 0 can match only at the start, so this tests the prefix.
                EXPECT_EQ(std::string(error.what()).rfind("JPEG error #", 0), 0u) << error.what();
                // Thrown on so that the sweep still sees the refusal; swallowing it would leave
                // the lambda with no raster to return.
                throw;
            }
        },
        7);
    // At least one copy must be refused, or the message check above was never reached.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace pixoran
