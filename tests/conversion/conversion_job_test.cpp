// The conversion job: one job gives the same bytes whatever holds its
// picture; a run stopped by its progress leaves nothing; a job that cannot
// run is refused with the converter's message before anything is written.
#include "pixoran/conversion/conversion_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/imaging/picture_writer.h"
#include "test_util.h"

namespace pixoran {
namespace {

// A noisy picture with a few flat patches, so that every geometry has runs,
// holes and rectangles to write.
struct Picture {
    // The width is odd on purpose of no padding: 41 pixels take 123 bytes, so the packed rows here
    // do not end on a multiple of four.
    int32_t width = 41;
    int32_t height = 29;
    std::vector<uint8_t> rgb;  // red, green, blue, row 0 first

    Picture() {
        // A fixed seed and the plain generator output, whose sequence the standard defines, give
        // every Picture the same pixels on every platform.
        std::mt19937 random(7);
        rgb.resize(static_cast<size_t>(width * height * 3));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Blocks of 8 by 6 pixels, every third one flat along a row: x from 0 to 7 and
                // from 24 to 31 in the top rows. Their value 20 is far below the threshold of 127,
                // so they turn solid black.
                const bool patch = (x / 8 + y / 6) % 3 == 0;
                for (int32_t c = 0; c < 3; ++c)
                    rgb[static_cast<size_t>((y * width + x) * 3 + c)] =
                        patch ? 20 : static_cast<uint8_t>(random() % 256);
            }
    }
    PictureView View() const {
        // The view borrows rgb, so the Picture must outlive each job that holds it. Strides count
        // bytes: 123 from row to row, 3 from pixel to pixel, 1 from red to green.
        PictureView view;
        view.data = rgb.data();
        view.width = width;
        view.height = height;
        view.channels = 3;
        view.rowStride = width * 3;
        view.pixelStride = 3;
        view.channelStride = 1;
        return view;
    }
    PreviewRaster Raster() const {
        PreviewRaster raster(width, height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // The raster is built from the same bytes that View exposes, so both describe one
                // picture though their memory layouts differ.
                const uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
                raster.SetPixel(x, y, Rgb(p[0], p[1], p[2]));
            }
        return raster;
    }
};

// A raster seen as a picture view from its red byte, as the window hands its
// picture over.
PictureView BgrView(const PreviewRaster& raster) {
    PictureView view;
    // Each pixel is stored blue, green, red. Starting at offset 2 with a channel stride of -1
    // reads offsets 2, 1 and 0, which is red, green, blue. The view borrows the raster's memory,
    // so the raster must stay alive while the job runs.
    view.data = raster.Data() + 2;
    view.width = raster.Width();
    view.height = raster.Height();
    view.channels = 3;
    view.rowStride = static_cast<ptrdiff_t>(raster.Stride());
    view.pixelStride = 3;
    view.channelStride = -1;
    return view;
}

// The job is taken by value, so the changes made here do not reach the caller's copy.
std::string Written(ConversionJob job, const std::filesystem::path& output) {
    job.output = output.string();
    // A fixed timestamp keeps the moment of writing out of the bytes; without it, runs at
    // different times could differ in formats that record it.
    job.layout.timestamp = 0;
    EXPECT_TRUE(RunJob(job));
    return test::ReadFile(output);
}

TEST(ConversionJobTest, EverySourceOfOnePictureGivesTheSameBytes) {
    test::TempDir dir;
    const Picture picture;
    const PreviewRaster raster = picture.Raster();
    const std::string file = dir / "picture.bmp";
    WritePicture(raster, file);
    // The threshold's mask by its definition, brightness at most 127.
    std::vector<uint8_t> mask(static_cast<size_t>(picture.width * picture.height));
    // Integer division rounds the mean down: channel sums up to 383 give 127 and are set, while
    // 384 gives 128 and is not. Rounding any other way would move pixels at the edge and break the
    // comparison with the mask.
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = (picture.rgb[3 * i] + picture.rgb[3 * i + 1] + picture.rgb[3 * i + 2]) / 3 <= 127;
    PictureView maskView;
    maskView.data = mask.data();
    maskView.width = picture.width;
    maskView.height = picture.height;
    // One byte per pixel, so rows lie 41 bytes apart. The channel count and the other strides stay
    // at PictureView's defaults.
    maskView.rowStride = picture.width;

    const ExportGeometry geometries[] = {ExportGeometry::Boxes, ExportGeometry::Polygons,
                                         ExportGeometry::Outlines, ExportGeometry::Rectangles};
    const LayoutFormat formats[] = {LayoutFormat::Cif, LayoutFormat::Gdsii, LayoutFormat::Oasis};
    for (const bool preview : {false, true})
        for (const ExportGeometry geometry : geometries)
            for (const LayoutFormat format : formats) {
                // One job serves all four runs, with only the source and its pixels changed in
                // between, so a difference in the bytes comes from the source.
                ConversionJob job;
                job.geometry = geometry;
                job.layout.format = format;
                // Set explicitly, so the name in the layout cannot follow the input or output
                // names, which differ between the runs.
                job.layout.cellName = "PICTURE";
                job.pixelSizeText = "2";
                if (preview) job.preview = dir / "preview.bmp";

                // The source is left at its default for this run, which reads the picture from the
                // input file.
                job.input = file;
                const std::string fromFile = Written(job, dir / "file.out");
                // Read at once, because the later runs write to the same preview path.
                const std::string previewBytes = preview ? test::ReadFile(job.preview) : "";
                job.source = JobSource::Picture;
                job.pixels = picture.View();
                const std::string fromArray = Written(job, dir / "array.out");
                job.pixels = BgrView(raster);
                const std::string fromRaster = Written(job, dir / "raster.out");
                job.source = JobSource::Mask;
                job.pixels = maskView;
                const std::string fromMask = Written(job, dir / "mask.out");

                SCOPED_TRACE(testing::Message()
                             << "geometry " << static_cast<int>(geometry) << ", format "
                             << FormatName(format) << (preview ? ", with preview" : ""));
                // Four empty or nearly empty files would also be equal; this rules that out.
                EXPECT_GT(fromFile.size(), 100u);
                EXPECT_EQ(fromArray, fromFile);
                EXPECT_EQ(fromRaster, fromFile);
                EXPECT_EQ(fromMask, fromFile);
                if (preview) {
                    // By now the path holds what the last run to write it left, to be compared
                    // with the copy kept from the file run.
                    EXPECT_EQ(test::ReadFile(job.preview), previewBytes);
                }
            }
}

TEST(ConversionJobTest, AStoppedRunLeavesNoFileAndAnExistingOneAsItWas) {
    test::TempDir dir;
    const Picture picture;
    for (const ExportGeometry geometry : {ExportGeometry::Boxes, ExportGeometry::Outlines}) {
        // The number of progress calls answered with true before the refusal, so the run stops at
        // its first, second or fourth call.
        for (const int32_t stopAt : {0, 1, 3}) {
            ConversionJob job;
            job.source = JobSource::Picture;
            job.pixels = picture.View();
            job.geometry = geometry;
            job.layout.format = LayoutFormat::Gdsii;
            int32_t calls = 0;
            // With stopAt 1, the first call compares 0 with 1 and goes on, the second compares 1
            // with 1 and stops. A run must therefore report at least stopAt + 1 times, or it would
            // finish and return true.
            const auto stop = [&](int32_t) { return calls++ < stopAt; };

            job.output = dir / "new.gds";
            EXPECT_FALSE(RunJob(job, stop));
            EXPECT_FALSE(std::filesystem::exists(job.output));

            // The lambda counts through a reference. Without the reset the second run would be
            // refused at its first call whatever stopAt says.
            calls = 0;
            job.output = dir / "old.gds";
            test::WriteFile(job.output, "old content");
            EXPECT_FALSE(RunJob(job, stop));
            EXPECT_EQ(test::ReadFile(job.output), "old content");
            // Only old.gds may be in the directory, since new.gds was never left there; a second
            // entry would be a leftover of either run.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                    std::filesystem::directory_iterator()),
                      1)
                << "a temporary file was left behind";
            std::filesystem::remove(job.output);
        }
    }
}

TEST(ConversionJobTest, JobsThatCannotRunAreRefusedBeforeAnythingIsWritten) {
    test::TempDir dir;
    const Picture picture;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(ConversionJob&);
        const char* message;
    };
    const Case cases[] = {
        {"a mask with a dither",
         [](ConversionJob& job) {
             job.source = JobSource::Mask;
             job.mode.kind = MaskModeKind::Bayer;
         },
         "--dither makes its mask from a picture: give the picture, not a mask"},
        {"a mask with grey levels at given edges",
         [](ConversionJob& job) {
             job.source = JobSource::Mask;
             job.mode.kind = MaskModeKind::GreyLevels;
             job.mode.levelEdges = {100};
             job.layout.layers.resize(2);
         },
         "--levels-at makes its mask from a picture: give the picture, not a mask"},
        {"halftone dots with grey levels",
         [](ConversionJob& job) {
             job.geometry = ExportGeometry::Halftone;
             job.mode.kind = MaskModeKind::GreyLevels;
             job.mode.levelEdges = {100};
         },
         "--halftone and --levels-at exclude each other"},
        {"halftone dots of a mask",
         [](ConversionJob& job) {
             job.source = JobSource::Mask;
             job.geometry = ExportGeometry::Halftone;
         },
         "--halftone makes its dots from a picture: give the picture, not a mask"},
        {"a dose table without doses",
         [](ConversionJob& job) {
             job.mode.kind = MaskModeKind::GreyLevels;
             job.mode.levels = 3;
             // Three levels write two layers, just as the four levels in the next case write
             // three. The layer count is therefore right, and the missing doses are what gets
             // refused.
             job.layout.layers.resize(2);
             job.doseTable = "doses.tsv";
         },
         "a dose table needs grey levels and one dose per band"},
        {"grey levels with one layer",
         [](ConversionJob& job) {
             job.mode.kind = MaskModeKind::GreyLevels;
             // The layout keeps its single default layer while four levels need three, which gives
             // the 1 and the 3 in the message.
             job.mode.levels = 4;
         },
         "the layout names 1 layers, but the mode writes 3"},
        {"a CIF pixel of 15 nm",
         [](ConversionJob& job) { job.layout.pixelNmX = job.layout.pixelNmY = 15; },
         "CIF counts in units of 10 nm and cannot hold a pixel size of 15 nm exactly; GDSII and "
         "OASIS (1 nm) can"},
    };
    // Each round starts from a fresh job with a valid picture, so only the case's own change can
    // be the cause of the refusal.
    for (const Case& c : cases) {
        ConversionJob job;
        job.source = JobSource::Picture;
        job.pixels = picture.View();
        job.output = dir / "out.cif";
        c.change(job);
        try {
            RunJob(job);
            ADD_FAILURE() << c.what << ": ran";
        } catch (const UsageError& error) {
            // The whole text is compared, so a job refused for a different reason does not pass.
            EXPECT_EQ(std::string(error.what()), c.message) << c.what;
        }
        EXPECT_FALSE(std::filesystem::exists(job.output)) << c.what;
    }
}

// Design rules need cells of twice the larger rule, in the format's units:
// CIF's 10 nm round a rule of 101 nm up to 110.
TEST(ConversionJobTest, HalftoneCellsTooSmallForTheirRulesWriteNothing) {
    test::TempDir dir;
    const Picture picture;
    const struct {
        LayoutFormat format;
        const char* output;
        // The larger rule stands first in one case and second in the other, so a check that looked
        // at just one of the two would fail.
        HalftoneRules rules;
        const char* message;
    } cases[] = {
        {LayoutFormat::Gdsii,
         "out.gds",
         {120, 80},
         "Halftone cells of 200 nm are too small for the design rules: they need at least 240 nm"},
        {LayoutFormat::Cif,
         "out.cif",
         {10, 101},
         "Halftone cells of 200 nm are too small for the design rules: they need at least 220 nm"},
    };
    for (const auto& c : cases) {
        ConversionJob job;
        job.source = JobSource::Picture;
        job.pixels = picture.View();
        job.geometry = ExportGeometry::Halftone;
        // Cells of 2 pixels at 100 nm are 200 nm wide. GDSII needs 2 x 120 = 240. CIF needs 2 x
        // 110 = 220 after rounding; unrounded, 101 would give 202, also too large, so only the
        // exact message shows that the rounding took place.
        job.halftone.cellPx = 2;
        job.halftoneRules = c.rules;
        job.layout.format = c.format;
        job.layout.pixelNmX = job.layout.pixelNmY = 100;
        job.output = dir / c.output;
        try {
            RunJob(job);
            ADD_FAILURE() << c.output << ": ran";
        } catch (const EExportError& error) {
            // This refusal arrives as EExportError, not as the UsageError of the jobs above, so
            // the two kinds need separate handlers.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_FALSE(std::filesystem::exists(job.output)) << c.output;
        // Cells of twice the rules are enough.
        job.halftoneRules = {100, 100};
        // Twice 100 is exactly the cell's 200 nm, so this also pins that the limit itself is
        // allowed. In CIF 100 is a whole number of 10 nm units and is not rounded up.
        EXPECT_TRUE(RunJob(job)) << c.output;
    }
}

TEST(ConversionJobTest, TheFormatLowersTheNodeBudgetWithOneNotice) {
    test::TempDir dir;
    const Picture picture;
    for (const ExportGeometry geometry : {ExportGeometry::Polygons, ExportGeometry::Outlines}) {
        ConversionJob job;
        job.source = JobSource::Picture;
        job.pixels = picture.View();
        job.geometry = geometry;
        job.maxNodesText = "30000";
        job.layout.format = LayoutFormat::Gdsii;
        job.output = dir / "out.gds";
        std::vector<std::string> notices;
        // The empty braces pass no progress callback, so nothing can stop the run; the third
        // argument collects the notices.
        EXPECT_TRUE(RunJob(job, {}, [&](const std::string& text) { notices.push_back(text); }));
        // Must stop the test on a wrong count, because the next check reads notices[0].
        ASSERT_EQ(notices.size(), 1u);
        // The two limits end one apart: the polygon node budget drops to 8191, one above the 8190
        // points allowed, while the outlines' vertex limit drops to 8190 itself.
        EXPECT_EQ(notices[0], geometry == ExportGeometry::Polygons
                                  ? "GDSII holds at most 8190 points in a polygon: the node "
                                    "budget is lowered from 30000 to 8191"
                                  : "GDSII holds at most 8190 points in a polygon: the vertex "
                                    "limit of the outlines is lowered from 30000 to 8190");
    }
}

}  // namespace
}  // namespace pixoran
