// Every picture of the test data, converted the converter's way (rows
// streamed from the reader through the threshold stage into the export) and
// the window's way (the whole picture loaded, the preview thresholded, the
// preview exported): the same bytes in box and polygon mode and as merged
// outlines and rectangles, at several
// thresholds with and without invert, or the same failure. The converter
// program itself is checked against the window's way on one file of each
// kind of row.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export_helpers.h"
#include "pixoran/core/errors.h"
#include "pixoran/imaging/cell_stage.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_rows.h"
#include "pixoran/imaging/threshold.h"
#include "pixoran/writers/export_run.h"
#include "test_util.h"

// Two in-process routes turn the same picture, settings and geometry into a CIF file, and their
// results must match. Pictures() lists the file names, and each name becomes one parameterised
// test. WholePicture and Streamed both hand their steps to Run, which folds the written bytes or
// the error message into an Outcome, so a single comparison covers success and failure alike. A
// second test starts the converter as a child process and compares its file with the bytes from
// WholePicture. Outputs go to a temporary directory owned by the test.
extern char** environ;

namespace pixoran {
namespace {

// Every file below the data folders of the picture kinds, names included.
std::vector<std::string> Pictures() {
    std::vector<std::string> files;
    for (const char* kind : {"bmp", "gif", "ico", "jpeg", "png", "tiff", "names"}) {
        const std::filesystem::path folder = std::filesystem::path(PIXORAN_TEST_DATA) / kind;
        // The iterator throws when a folder does not exist, so missing test data is noticed
        // instead of shrinking the list unseen.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().string();
            if (name.find("/samples/") != std::string::npos || name.ends_with(".py")) continue;
            // Kept relative so that test names do not depend on where the data lies; the test body
            // puts PIXORAN_TEST_DATA in front again.
            files.push_back(std::filesystem::relative(entry.path(), PIXORAN_TEST_DATA).string());
        }
    }
    // Directory iteration has no specified order; sorting gives the same test order on every
    // machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Run fills one side only: a failed conversion leaves bytes empty, a finished one leaves failure
// empty.
struct Outcome {
    std::string bytes;    // the file written, when it was
    std::string failure;  // the message, when the conversion failed
    // Compares both members, so two conversions that fail with different messages count as
    // different.
    bool operator==(const Outcome&) const = default;
};

// gtest finds this by argument-dependent lookup when an assertion fails. It shows at most the
// first 300 bytes, as a whole layout file would flood the log.
void PrintTo(const Outcome& outcome, std::ostream* out) {
    if (!outcome.failure.empty()) {
        *out << "failure \"" << outcome.failure << "\"";
        return;
    }
    *out << outcome.bytes.size()
         << " bytes: " << outcome.bytes.substr(0, std::min<size_t>(outcome.bytes.size(), 300));
}

// Only PixoranError becomes an Outcome; another exception type passes through and fails the test
// in gtest.
template <typename Step>
Outcome Run(const std::string& output, Step step) {
    Outcome outcome;
    try {
        step();
        // Read only once the step has returned, so a throwing step goes straight to the handler
        // with bytes still empty.
        outcome.bytes = test::ReadFile(output);
    } catch (const PixoranError& error) {
        outcome.failure = error.what();
        EXPECT_FALSE(std::filesystem::exists(output)) << "a failed conversion left a file";
    }
    return outcome;
}

Outcome WholePicture(const std::string& path, const ConversionSettings& settings,
                     ExportGeometry geometry, const std::string& output) {
    return Run(output, [&] {
        const PreviewRaster picture = LoadPicture(path);
        PreviewRaster preview;
        ThresholdPass(picture, preview, settings.ThresholdLevel, settings.Invert);
        ExportCif(preview, settings, geometry, output, nullptr);
    });
}

Outcome Streamed(const std::string& path, const ConversionSettings& settings,
                 ExportGeometry geometry, const std::string& output) {
    return Run(output, [&] {
        // Opened inside the step, so a picture that cannot be read ends as an Outcome with its
        // message, as LoadPicture's error does in WholePicture.
        PictureCellRows cells(OpenPictureRows(path), std::make_unique<ThresholdStage>(
                                                         settings.ThresholdLevel, settings.Invert));
        ExportCif(cells, settings, geometry, output, nullptr);
    });
}

class StreamedConversionTest : public ::testing::TestWithParam<std::string> {};

TEST_P(StreamedConversionTest, WritesWhatTheWholePicturePathWrites) {
    const std::string path = std::string(PIXORAN_TEST_DATA) + "/" + GetParam();
    test::TempDir dir;
    // Large pictures at one setting; the others at every one.
    int64_t pixels = 0;
    // Only the size is wanted here. A picture that cannot be opened keeps pixels at 0, counts as
    // small and runs at every setting, where both ways must fail with the same message.
    try {
        const std::unique_ptr<PictureRows> rows = OpenPictureRows(path);
        // Widened before multiplying: a picture of 65536 by 65536 would overflow 32 bits.
        pixels = int64_t{rows->Width()} * rows->Height();
    } catch (const PixoranError&) {
    }
    struct Setting {
        int32_t threshold;
        bool invert;
    };
    std::vector<Setting> settingsList = {{127, false}};
    // The limit is 1048576 pixels: 1024 by 1024 still gets all four settings, hence 16 comparisons
    // over the four geometries, while 1025 by 1024 gets one setting and 4 comparisons.
    if (pixels <= 1 << 20)
        settingsList.insert(settingsList.end(), {{0, true}, {200, false}, {255, true}});
    for (const Setting& setting : settingsList) {
        for (ExportGeometry geometry : {ExportGeometry::Boxes, ExportGeometry::Polygons,
                                        ExportGeometry::Outlines, ExportGeometry::Rectangles}) {
            const bool polygons = geometry == ExportGeometry::Polygons;
            SCOPED_TRACE("threshold " + std::to_string(setting.threshold) +
                         (setting.invert ? ", inverted" : "") + ", geometry " +
                         std::to_string(static_cast<int>(geometry)));
            ConversionSettings settings;
            settings.PixelSizeUm = 7;
            settings.ThresholdLevel = setting.threshold;
            settings.Invert = setting.invert;
            settings.UsePolygons = polygons;
            settings.MaxPolygonNodes = 250;
            const Outcome whole = WholePicture(path, settings, geometry, dir / "whole.cif");
            const Outcome streamed = Streamed(path, settings, geometry, dir / "streamed.cif");
            // An assertion that returns at the first mismatch, since the remaining combinations
            // would mostly repeat it.
            ASSERT_EQ(streamed, whole);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, StreamedConversionTest, ::testing::ValuesIn(Pictures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // while the parameters hold slashes and dots.
                             return test::TestNameOf(info.param);
                         });

// The converter program, streaming (no --preview), against the window's way.
int RunConverter(std::vector<std::string> args) {
    args.insert(args.begin(), PIXORAN_CONVERT);
    std::vector<char*> argv;
    // The pointers refer into the strings of args, so args must not change from here until the
    // spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // No shell takes part, so paths need no quoting, and PATH is not searched. An error comes back
    // as the return value, not through errno.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConverterStreamingTest, ProgramWritesWhatTheWindowSaves) {
    test::TempDir dir;
    for (const char* file : {"bmp/pal1.bmp", "bmp/pal4rle.bmp", "bmp/rgb16.bmp", "png/basn0g01.png",
                             "png/made/rgba_37x23_interlaced.png", "gif/made/edge_interlaced.gif",
                             "jpeg/hopper_gray.jpg", "jpeg/cat.jpg", "tiff/testfax4.tiff",
                             "tiff/made/bigtiff_rgb.tif", "ico/pillow.ico"}) {
        const struct {
            const char* option;
            ExportGeometry geometry;
        } modes[] = {{"", ExportGeometry::Boxes},
                     {"--polygons", ExportGeometry::Polygons},
                     {"--outlines", ExportGeometry::Outlines},
                     {"--rectangles", ExportGeometry::Rectangles}};
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(file) + ", " + (*mode.option ? mode.option : "boxes"));
            const std::string path = std::string(PIXORAN_TEST_DATA) + "/" + file;
            std::vector<std::string> args = {"-q", "--threshold",      "90", "--pixel-size", "3",
                                             path, dir / "program.cif"};
            // The option lands before -q, and RunConverter then puts the program's path before
            // both. Boxes have an empty option and add no argument.
            if (*mode.option) args.insert(args.begin(), mode.option);
            // Stops here on failure: program.cif is shared by all rounds and could still hold the
            // previous mode's output.
            ASSERT_EQ(RunConverter(args), 0);
            // Must mirror the command line above. Polygons keep the default MaxPolygonNodes, so
            // the program's own default budget is checked as well.
            ConversionSettings settings;
            settings.PixelSizeUm = 3;
            settings.ThresholdLevel = 90;
            settings.UsePolygons = mode.geometry == ExportGeometry::Polygons;
            // Outlines without --max-nodes keep to the GDSII boundary's 8190.
            if (mode.geometry == ExportGeometry::Outlines) settings.MaxPolygonNodes = 8190;
            const Outcome window = WholePicture(path, settings, mode.geometry, dir / "window.cif");
            EXPECT_EQ(test::ReadFile(dir / "program.cif"), window.bytes);
        }
    }
}

}  // namespace
}  // namespace pixoran
