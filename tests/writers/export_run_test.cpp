/*
 * Runs the exporter end to end and compares the bytes of the finished file with records worked out
 * by hand, by a simpler route, or by another form of the same picture. Input is a preview raster,
 * a row source of cells or a row source of tones, and small helpers export each into a temporary
 * folder and hand back the text, with the progress positions on request. The row sources can be
 * read only once, from the top row down, so an export needs a fresh one, and their row counts show
 * how far the exporter got. The failure tests check the folder as well as the exception: an older
 * file keeps its content and nothing new appears beside it. Tests that lower the allocation limit
 * must set it back, because it outlives the call that set it.
 */
#include "pixoran/writers/export_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "export_helpers.h"
#include "pixoran/core/cell_rows.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/core/output_file.h"
#include "pixoran/core/tone_rows.h"
#include "pixoran/geometry/outline_tracer.h"
#include "pixoran/geometry/rectangle_merger.h"
#include "pixoran/writers/cif_format.h"
#include "test_util.h"

namespace pixoran {
namespace {

using test::RasterFromText;

// Fields not named here keep their defaults, the node limit among them. The polygons flag picks
// between two geometries only, boxes and polygons; outlines and rectangles have to be passed to
// the export as an explicit geometry.
ConversionSettings Settings(int32_t pixelSizeUm, bool polygons = false) {
    ConversionSettings settings;
    settings.PixelSizeUm = pixelSizeUm;
    settings.UsePolygons = polygons;
    return settings;
}

// The file is read while the temporary folder still exists: the returned string is built before
// dir is destroyed. An exception from the export passes straight through to the test.
std::string ExportToText(const PreviewRaster& raster, const ConversionSettings& settings,
                         std::vector<int32_t>* positions = nullptr) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    // A progress callback is passed even when the caller wants no positions, so these exports run
    // with reporting switched on; the tests that pass nullptr cover the run without one.
    ExportCif(raster, settings, path, [&](int32_t position) {
        if (positions) positions->push_back(position);
    });
    return test::ReadFile(path);
}

// One pixel of 1 um is 100 CIF units, and a box record gives length, width and then its centre.
// The y axis points up, so the top row of two has its centre at 150 and the bottom row at 50. The
// full bottom row is one run, 300 long and centred at x = 150.
TEST(ExportBoxesTest, WorkedThreeByTwoPicture) {
    const PreviewRaster raster = RasterFromText({"X.X", "XXX"});
    EXPECT_EQ(ExportToText(raster, Settings(1)),
              test::CifHeader(1) +
                  "L L1;B 100 100 50 150;\r\nB 100 100 250 150;\r\nB 300 100 150 50;\r\nE\r\n");
}

TEST(ExportBoxesTest, RunsPerRowTopFirstLeftToRight) {
    const PreviewRaster raster = RasterFromText({"....X", "XX.XX", ".....", "X...."});
    EXPECT_EQ(ExportToText(raster, Settings(10)),
              test::CifHeader(10) +
                  "L L1;B 1000 1000 4500 3500;\r\n"  // top row, run reaching the right edge
                  "B 2000 1000 1000 2500;\r\nB 2000 1000 4000 2500;\r\n"  // two runs, one gap
                  "B 1000 1000 500 500;\r\n"                              // bottom-left pixel
                  "E\r\n");
}

TEST(ExportBoxesTest, NoFeaturePixelsGivesTheShortFileInBothModes) {
    // White pixels are background, so the layer command is followed at once by the end command,
    // with no line break between them. The second check gets the same text from a raster without
    // any size.
    const PreviewRaster blank = RasterFromText({"...", "..."});
    EXPECT_EQ(ExportToText(blank, Settings(10)), test::CifHeader(10) + "L L1;E\r\n");
    EXPECT_EQ(ExportToText(PreviewRaster(), Settings(10)), test::CifHeader(10) + "L L1;E\r\n");
}

// With 2 um pixels an edge is 200 units, so the only row has its centre at y = 100. The first run
// covers pixels 0 to 3, 800 long around 400; the lone pixel 5 starts at 1000 and is centred at
// 1100.
TEST(ExportBoxesTest, OneRowPictureHasAllCentresAtHalfAnEdge) {
    const PreviewRaster raster = RasterFromText({"XXXX.X"});
    EXPECT_EQ(ExportToText(raster, Settings(2)),
              test::CifHeader(2) + "L L1;B 800 200 400 100;\r\nB 200 200 1100 100;\r\nE\r\n");
}

// Row r reports r × 100 / H, but only when H / 50 + 2 rows (integer division) have passed since
// the last report. Height 3 needs two rows, so row 1 reports 33 and row 2 is left over; height 1
// never collects its two rows and reports nothing.
TEST(ExportBoxesTest, ProgressPositionsFollowTheUpdateRule) {
    struct Case {
        int32_t height;
        std::vector<int32_t> positions;
    };
    std::vector<int32_t> hundred;
    for (int32_t r = 3; r < 100; r += 4) hundred.push_back(r);
    const Case cases[] = {{1, {}}, {2, {50}}, {3, {33}}, {100, hundred}};
    for (const Case& c : cases) {
        PreviewRaster raster(1, c.height);
        // All white, so the file holds no boxes: progress has to follow the rows passed, not the
        // records written.
        raster.Fill(255);
        std::vector<int32_t> positions;
        ExportToText(raster, Settings(1), &positions);
        EXPECT_EQ(positions, c.positions) << "height " << c.height;
    }
    // Many rows: at most 49 updates, never 100.
    PreviewRaster tall(1, 12345);
    tall.Fill(255);
    std::vector<int32_t> positions;
    ExportToText(tall, Settings(1), &positions);
    // 12345 / 50 + 2 is 248 rows per report, and 49 × 248 = 12152 still fits in the height while
    // 50 × 248 does not. The last report comes after row 12151, at position 98.
    EXPECT_LE(positions.size(), 49u);
    EXPECT_LT(positions.back(), 100);
}

TEST(ExportPolygonsTest, ProgressRunsOnFromTheRowPassIntoTheTracingPass) {
    struct Case {
        int32_t height;
        std::vector<int32_t> positions;
    };
    // H = 100: the row pass updates after rows 3, 7, ..., 99 (k × 20 / 100);
    // the counter stands at 0 after row 99, so the tracing pass updates after
    // mask rows 3, 7, ..., 99 too (20 + i × 80 / 100).
    std::vector<int32_t> hundred;
    for (int32_t r = 3; r < 100; r += 4) hundred.push_back(r * 20 / 100);
    for (int32_t i = 3; i < 100; i += 4) hundred.push_back(20 + i * 80 / 100);
    // The short heights show the counter carried across the two passes. With H = 3 the row pass
    // reports after row 1 (1 × 20 / 3 = 6) and leaves one row counted, so mask row 0 already
    // completes the next pair and reports 20; mask row 2 then gives 20 + 2 × 80 / 3 = 73. A
    // counter reset between the passes would miss the 20.
    const Case cases[] = {{1, {20}}, {2, {10, 60}}, {3, {6, 20, 73}}, {100, hundred}};
    for (const Case& c : cases) {
        PreviewRaster raster(2, c.height);
        raster.Fill(0);
        std::vector<int32_t> positions;
        ExportToText(raster, Settings(1, true), &positions);
        EXPECT_EQ(positions, c.positions) << "height " << c.height;
    }
}

// Passes the geometry explicitly instead of deriving it from the settings, which stay in box mode
// here. The default of 200 nodes is the limit the tests of the merged geometries count on.
std::string ExportGeometryText(const PreviewRaster& raster, ExportGeometry geometry,
                               int32_t maxNodes = 200, std::vector<int32_t>* positions = nullptr) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    ConversionSettings settings = Settings(1);
    settings.MaxPolygonNodes = maxNodes;
    ExportCif(raster, settings, geometry, path, [&](int32_t position) {
        if (positions) positions->push_back(position);
    });
    return test::ReadFile(path);
}

TEST(ExportMergedTest, OutlinesAndRectanglesOfAWorkedPicture) {
    // A ring beside a column of two identical runs and a wider run below.
    const PreviewRaster raster = RasterFromText({"XXX.XX", "X.X.XX", "XXX.X."});
    // The ring is a single polygon whose hole is reached by a cut: from (100, 300) on the top edge
    // the path drops to (100, 200), goes round the hole and returns up x = 100 to the same point.
    // The coordinates also fix where the writer breaks its lines, after four points.
    EXPECT_EQ(ExportGeometryText(raster, ExportGeometry::Outlines),
              test::CifHeader(1) +
                  "L L1;P 0 300 0 0 300 0 300 300\r\n 100 300 100 200 200 200 200 100 100 100\r\n"
                  " 100 300;\r\n"
                  "P 400 300 400 0 500 0 500 100\r\n 600 100 600 300;\r\nE\r\n");
    // A rectangle is written when a row no longer continues it, not when it starts. That is why
    // the two-row block at the right comes after the ring's sides although it begins a row higher:
    // all three are ended by the bottom row, and are then written from left to right.
    EXPECT_EQ(ExportGeometryText(raster, ExportGeometry::Rectangles),
              test::CifHeader(1) +
                  "L L1;B 300 100 150 250;\r\n"  // top run of the ring, ended by the next row
                  "B 100 100 50 150;\r\nB 100 100 250 150;\r\n"  // its sides
                  "B 200 200 500 200;\r\n"  // the two identical runs at the right
                  "B 300 100 150 50;\r\nB 100 100 450 50;\r\nE\r\n");
}

TEST(ExportMergedTest, TheNodeBudgetIsTheOutlinesVertexLimit) {
    // 101 teeth on a back: 404 vertices in one outline; at 200 (and at 403)
    // the teeth and the back are written apart, at 404 as one polygon.
    std::vector<std::string> rows(3, std::string(201, 'X'));
    // Clears the odd columns of the upper two rows. The 101 even columns remain as teeth on a full
    // bottom row. The outline has 2 vertices at the bottom, 202 on the tops of the teeth and 200
    // in the 100 gaps, 404 in all.
    for (size_t x = 1; x < 201; x += 2) rows[0][x] = rows[1][x] = '.';
    PreviewRaster raster(201, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 201; ++x)
            raster.SetPixel(
                x, y, rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == 'X' ? 0u : 0xFFFFFFu);
    // Counts records by their semicolons. The search starts behind the layer command, whose own
    // semicolon would add one, and the end command has none. Split, the comb gives 101 teeth and
    // one back, hence 102.
    auto records = [](const std::string& text) {
        const std::string body = text.substr(text.find("L L1;") + 5);
        return std::count(body.begin(), body.end(), ';');
    };
    EXPECT_EQ(records(ExportGeometryText(raster, ExportGeometry::Outlines, 200)), 102);
    EXPECT_EQ(records(ExportGeometryText(raster, ExportGeometry::Outlines, 403)), 102);
    EXPECT_EQ(records(ExportGeometryText(raster, ExportGeometry::Outlines, 404)), 1);
}

TEST(ExportMergedTest, ProgressOfOutlinesAndRectangles) {
    // Outlines as polygon mode: the row pass (r × 20 / H) and the scan
    // (20 + r × 80 / H, r the raster row the scan has passed), one counter
    // running on through both. Rectangles as box mode.
    std::vector<int32_t> outlines;
    // Height 400 gives a report every 400 / 50 + 2 = 10 rows, so the first one is after row 9, at
    // 9 × 20 / 400 = 0. Forty reports use up the 400 rows exactly, which is why the second pass
    // starts again at r = 9.
    for (int32_t r = 9; r < 400; r += 10) outlines.push_back(r * 20 / 400);
    for (int32_t r = 9; r < 400; r += 10) outlines.push_back(20 + r * 80 / 400);
    PreviewRaster block(200, 400);
    block.Fill(0);
    std::vector<int32_t> positions;
    ExportGeometryText(block, ExportGeometry::Outlines, 200, &positions);
    EXPECT_EQ(positions, outlines);

    std::vector<int32_t> rectangles;
    for (int32_t r = 3; r < 100; r += 4) rectangles.push_back(r);
    PreviewRaster raster(3, 100);
    raster.Fill(0);
    positions.clear();
    ExportGeometryText(raster, ExportGeometry::Rectangles, 200, &positions);
    EXPECT_EQ(positions, rectangles);
}

// Ties the two ways of choosing a mode together. The explicit geometry decides even where the
// settings say otherwise: the polygon export here runs with UsePolygons left false and must still
// match the one that sets it.
TEST(ExportMergedTest, BoxesAndPolygonsAreTheSettingsOwnModes) {
    const PreviewRaster raster = RasterFromText({"XX.", ".XX", "XXX"});
    EXPECT_EQ(ExportGeometryText(raster, ExportGeometry::Boxes), ExportToText(raster, Settings(1)));
    EXPECT_EQ(ExportGeometryText(raster, ExportGeometry::Polygons),
              ExportToText(raster, Settings(1, true)));
    EXPECT_EQ(GeometryOf(Settings(1, true)), ExportGeometry::Polygons);
    EXPECT_EQ(GeometryOf(Settings(1)), ExportGeometry::Boxes);
}

// Checks the counter by itself: for a height of 100 it is due on the fourth call and then starts
// counting afresh, so the gap between two reports stays at four rows.
TEST(ProgressCounterTest, UpdatesEveryHeightOverFiftyPlusTwoRows) {
    ProgressCounter counter(100);  // limit 3: every 4th row
    std::vector<int> due;
    for (int row = 0; row < 12; ++row)
        if (counter.RowDone()) due.push_back(row);
    EXPECT_EQ(due, (std::vector<int>{3, 7, 11}));
}

// --- Failures: nothing is lost, nothing looks finished. -------------------------------

TEST(ExportFailureTest, PictureTooLargeForThePixelSizeIsRefusedBeforeTheFileIsTouched) {
    test::TempDir dir;
    const std::string path = dir / "big.cif";
    test::WriteFile(path, "keep me");
    // At 10000 um a pixel is 1000000 units, so 2148 pixels reach 2148000000, just past the largest
    // 32-bit signed value, 2147483647. The 2147 pixels tried further down reach 2147000000 and
    // pass; that picture is tall instead of wide, so the limit is met once on each axis.
    PreviewRaster raster(2148, 1);
    raster.Fill(0);
    try {
        ExportCif(raster, Settings(10000), path, nullptr);
        // Reached only if the export did not throw. FAIL records the failure and returns from the
        // test, so the checks after the catch block do not run on a file that should not have been
        // written.
        FAIL();
    } catch (const EExportError& e) {
        EXPECT_STREQ(
            e.what(),
            "The picture is too large for a pixel size of 10000 um: its largest coordinate, "
            "2148000000 CIF units, exceeds 2147483647");
    }
    EXPECT_EQ(test::ReadFile(path), "keep me");
    // 2147 pixels just fit.
    PreviewRaster fits(1, 2147);
    fits.Fill(255);
    EXPECT_NO_THROW(ExportCif(fits, Settings(10000), path, nullptr));
}

TEST(ExportFailureTest, MissingFolderNamesTheFileAndTheCause) {
    test::TempDir dir;
    const std::string path = (dir / "no-such-folder" / "out.cif").string();
    try {
        ExportCif(RasterFromText({"X"}), Settings(1), path, nullptr);
        FAIL();
    } catch (const EExportError& e) {
        // The message joins the full path as the caller gave it with the system's text for the
        // error, so both parts are compared. The check after it makes sure the exporter did not
        // create the missing folder by itself.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + path + "\". No such file or directory");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

// An empty name and the name of an existing folder must both end in the exporter's own exception
// type. For the folder only the system's wording is looked for, as the rest of the message is not
// what this case is about.
TEST(ExportFailureTest, EmptyNameAndFolderNameFail) {
    test::TempDir dir;
    EXPECT_THROW(ExportCif(RasterFromText({"X"}), Settings(1), "", nullptr), EExportError);
    try {
        ExportCif(RasterFromText({"X"}), Settings(1), dir.Path().string(), nullptr);
        FAIL();
    } catch (const EExportError& e) {
        EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
}

TEST(ExportFailureTest, WriteErrorIsReported) {
    // This Linux device can be opened for writing but answers writes with a full-disk error, so it
    // reaches the write path where the missing folder above only reaches the create path. Systems
    // without it skip the test.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    try {
        ExportCif(RasterFromText({"X"}), Settings(1), "/dev/full", nullptr);
        FAIL();
    } catch (const EExportError& e) {
        EXPECT_STREQ(e.what(), "Cannot write file \"/dev/full\". No space left on device");
    }
}

TEST(ExportFailureTest, OutOfMemoryForTheMaskLeavesNoFile) {
    test::TempDir dir;
    const std::string path = dir / "mask.cif";
    test::WriteFile(path, "keep me");
    PreviewRaster raster(64, 64);
    raster.Fill(0);
    SetAllocationLimit(1000);  // less than the 4096-byte mask
    EXPECT_THROW(ExportCif(raster, Settings(1, true), path, nullptr), EOutOfMemory);
    // The limit is still in force after the exception, so it has to be lifted here or it would
    // carry over into the tests that run later in the same process.
    SetAllocationLimit(0);
    EXPECT_EQ(test::ReadFile(path), "keep me");
    // Counts the entries of the folder: the old file must be the only one. A temporary file left
    // behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// An OutputSink failure half-way (here: the disk fills while writing) must not
// leave a partial file under the name, nor change an existing one.
TEST(ExportFailureTest, FailureWhileWritingLeavesTheOldFile) {
    test::TempDir dir;
    const std::string path = dir / "old.cif";
    test::WriteFile(path, "old content");
    // A progress step that throws stands in for any failure during the run.
    PreviewRaster raster(4, 200);
    raster.Fill(0);
    EXPECT_THROW(ExportCif(raster, Settings(1), path,
                           [](int32_t position) {
                               // With 200 rows a report is due every 6 rows: positions 2, 5, 8 and
                               // then 11 after row 23. The throw therefore comes in the middle of
                               // the picture, with rows already exported and many still to come.
                               if (position > 10) throw EOutOfMemory();
                           }),
                 EOutOfMemory);
    EXPECT_EQ(test::ReadFile(path), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ExportFileTest, ReplacesAnExistingFileKeepingItsMode) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    // Far longer than the new content, so a file that was overwritten in place without being cut
    // to its new length would show leftover bytes in the comparison.
    test::WriteFile(path, std::string(100000, 'x'));
    ::chmod(path.c_str(), 0640);
    ExportCif(RasterFromText({"X"}), Settings(1), path, nullptr);
    EXPECT_EQ(test::ReadFile(path), test::CifHeader(1) + "L L1;B 100 100 50 50;\r\nE\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that stat returns together with the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(ExportFileTest, NameOutsideAsciiIsCreatedExactly) {
    test::TempDir dir;
    const std::string name = "Maske \xc3\xa4\xc3\xb6 \xe6\xb5\x8b\xe8\xaf\x95 \xf0\x9f\x94\xac.cif";
    ExportCif(RasterFromText({"X"}), Settings(1), dir / name, nullptr);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // The directory listing is compared byte for byte, so a name that was re-encoded or had bytes
    // replaced on the way would fail. The list also has to hold exactly one entry.
    EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST(ExportFileTest, WritesThroughASymbolicLink) {
    test::TempDir dir;
    test::WriteFile(dir / "real.cif", "old");
    // The link target is relative and is resolved from the folder the link is in. The export must
    // change the file behind the link and leave the link a link; replacing the name itself would
    // turn it into a plain file and leave real.cif with its old content.
    std::filesystem::create_symlink("real.cif", dir / "link.cif");
    ExportCif(RasterFromText({"X"}), Settings(1), dir / "link.cif", nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.cif"));
    EXPECT_EQ(test::ReadFile(dir / "real.cif"),
              test::CifHeader(1) + "L L1;B 100 100 50 50;\r\nE\r\n");
}

// Permission failures, run as an unprivileged user when the tests run as root
// (root may write anywhere, which would hide the failure).
int RunUnprivileged(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check() ? 0 : 1;
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to go first, because a process that has given up its root user may no
        // longer change its group. _exit ends the child without running destructors or exit
        // handlers, so its copy of the test's temporary folder object does not delete the folder
        // the parent still uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST(ExportFailureTest, ReadOnlyFileAndFolderAreNotOverwritten) {
    test::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);  // others may enter but not create
    const std::string readOnly = dir / "locked.cif";
    test::WriteFile(readOnly, "locked");
    ::chmod(readOnly.c_str(), 0444);
    const std::string fresh = dir / "fresh.cif";
    const PreviewRaster raster = RasterFromText({"X"});

    // Gives a plain yes or no instead of using test expectations, since a failure recorded in a
    // child process would be lost with it. An export that succeeds and one that fails with another
    // message both count as no.
    auto failsWith = [&](const std::string& path, const std::string& message) {
        try {
            ExportCif(raster, Settings(1), path, nullptr);
        } catch (const EExportError& e) {
            return e.what() == message;
        }
        return false;
    };
    EXPECT_EQ(RunUnprivileged([&] {
                  return failsWith(readOnly,
                                   "Cannot create file \"" + readOnly + "\". Permission denied");
              }),
              0);
    EXPECT_EQ(RunUnprivileged([&] {
                  return failsWith(fresh,
                                   "Cannot create file \"" + fresh + "\". Permission denied");
              }),
              0);
    // Looked at in the parent after both attempts: the message alone would not show whether the
    // content was touched or an empty file was left.
    EXPECT_EQ(test::ReadFile(readOnly), "locked");
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// ---------------------------------------------------------------------------
// Cells from a row source: the same file from cells in either form as from
// the preview that has the same feature pixels.

// The feature pixels of a preview as rows of cells in one form, bytes of any
// nonzero value or bits; optionally failing at one row.
class TestCells final : public CellRowSource {
  public:
    // Keeps a reference, so the preview must outlive this object. The default of -1 matches no
    // row, as the row index starts at 0 and only grows.
    TestCells(const PreviewRaster& preview, CellForm form, int32_t failAt = -1)
        : preview_(preview), form_(form), failAt_(failAt) {}
    int32_t Width() const override { return preview_.Width(); }
    int32_t Height() const override { return preview_.Height(); }
    // The planned failure is raised before the index moves, so RowsRead then equals the number of
    // rows delivered. Asking for more rows than the picture has throws too, which exposes an
    // exporter that reads too far.
    CellRow NextRow() override {
        if (next_ == failAt_) throw EInvalidGraphic("Invalid image");
        if (next_ >= preview_.Height()) throw std::out_of_range("no rows left");
        const uint8_t* pixels = preview_.Row(next_++);
        // Clears the one buffer that serves all rows. The pointer handed out is good only until
        // the next call, so a consumer that held on to an earlier row would see the newer one.
        row_.assign(CellRowBytes(form_, Width()), 0);
        for (int32_t x = 0; x < Width(); ++x) {
            // Looks at the first of the three bytes of a pixel. That is enough here because the
            // previews are drawn in pure black and white, where the bytes of a pixel are equal;
            // zero is a feature.
            if (pixels[3 * x] != 0) continue;
            // Byte cells get varied values from 1 to 255, never 0: x = 0 gives 1, x = 1 gives 38,
            // x = 7 gives 5. A reader that expected just 1 or 255 for a feature would fail. In the
            // bit form the highest bit is the leftmost pixel, so x = 9 sets 0x40 in byte 1.
            if (form_ == CellForm::Bytes)
                row_[static_cast<size_t>(x)] = static_cast<uint8_t>(1 + (x * 37) % 255);
            else
                row_[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        return CellRow{form_, row_.data()};
    }
    int32_t RowsRead() const { return next_; }

  private:
    const PreviewRaster& preview_;
    CellForm form_;
    int32_t failAt_;
    int32_t next_ = 0;
    std::vector<uint8_t> row_;
};

// Takes the source by reference so that the test can ask it afterwards how many rows were read.
std::string ExportCellsToText(CellRowSource& cells, const ConversionSettings& settings,
                              std::vector<int32_t>* positions = nullptr) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    ExportCif(cells, settings, path, [&](int32_t position) {
        if (positions) positions->push_back(position);
    });
    return test::ReadFile(path);
}

// Widths around the run finders' words (8 bytes, 64 bits), runs of every
// length, long features and long gaps.
TEST(ExportCellsTest, BothFormsWriteWhatThePreviewWrites) {
    // A fixed seed makes this generator yield the same sequence on each run, so a failing width
    // and kind can be reproduced.
    std::mt19937 random(3);
    for (int32_t width : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 128, 129, 200}) {
        for (int kind = 0; kind < 3; ++kind) {
            PreviewRaster preview(width, 9);
            for (int32_t y = 0; y < 9; ++y) {
                // Noise, long runs with short gaps, or single pixels.
                const int32_t runLength = 1 + static_cast<int32_t>(random() % 90);
                for (int32_t x = 0; x < width; ++x) {
                    bool black = false;
                    if (kind == 0) black = random() % 2 == 0;
                    // Alternates runs of the row's own length, and adding y swaps black and white
                    // from one row to the next. With a run length of 90 and a width of 200, an
                    // even row is black, white, black, the last run cut off by the right edge.
                    if (kind == 1) black = (x / runLength + y) % 2 == 0;
                    if (kind == 2) black = random() % 23 == 0;
                    preview.SetPixel(x, y, black ? 0u : 0xFFFFFFu);
                }
            }
            for (bool polygons : {false, true}) {
                std::vector<int32_t> expectedPositions;
                const std::string expected =
                    ExportToText(preview, Settings(3, polygons), &expectedPositions);
                for (CellForm form : {CellForm::Bytes, CellForm::Bits}) {
                    SCOPED_TRACE("width " + std::to_string(width) + ", kind " +
                                 std::to_string(kind) + (polygons ? ", polygons" : ", boxes") +
                                 (form == CellForm::Bits ? ", bits" : ", bytes"));
                    // Made anew for each export, since a source cannot be rewound.
                    TestCells cells(preview, form);
                    std::vector<int32_t> positions;
                    ASSERT_EQ(ExportCellsToText(cells, Settings(3, polygons), &positions),
                              expected);
                    EXPECT_EQ(positions, expectedPositions);
                    // Each row must have been fetched exactly once, also in polygon mode, where a
                    // second pass follows the reading.
                    EXPECT_EQ(cells.RowsRead(), preview.Height());
                }
            }
        }
    }
}

// Outlines and rectangles from streamed rows of either form: the records of
// the mask tracer and of the merger fed straight from the same cells, and the
// progress of the preview's export.
TEST(ExportCellsTest, MergedGeometriesOfBothFormsAreThoseOfTheCells) {
    std::mt19937 random(5);
    for (int32_t width : {1, 7, 8, 9, 63, 64, 65, 129})
        for (int32_t height : {13, 300}) {
            for (int kind = 0; kind < 4; ++kind) {
                // Noise (many groups), blocks of stacked identical runs with
                // blank rows between, sparse pixels, or a grid whose group
                // soon has more vertices than the limit.
                PreviewRaster preview(width, height);
                std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x) {
                        bool black = false;
                        if (kind == 0) black = random() % 2 == 0;
                        if (kind == 1) black = y % 5 != 4 && (x / 3 + y / 5) % 2 == 0;
                        if (kind == 2) black = random() % 11 == 0;
                        if (kind == 3) black = x % 4 == 0 || y % 4 == 0;
                        preview.SetPixel(x, y, black ? 0u : 0xFFFFFFu);
                        // The mask is stored bottom row first, the reverse of the raster: at
                        // height 13 and width 7, raster pixel (2, 0) goes to index 12 × 7 + 2 =
                        // 86.
                        mask[static_cast<size_t>(height - 1 - y) * width + x] = black;
                    }
                StringSink outlines;
                {
                    CifWriter writer(outlines);
                    writer.WriteHeader(1);
                    // The tracer takes a writable mask, so it works on a copy; the rectangles
                    // below are built from the same mask and need it unchanged.
                    std::vector<uint8_t> work = mask;
                    TraceOutlines(work.data(), width, height, 200, writer, nullptr);
                    writer.WriteEnd();
                }
                StringSink rectangles;
                {
                    CifWriter writer(rectangles);
                    writer.WriteHeader(1);
                    RectangleMerger merger(height, writer);
                    // Goes from the highest mask row down, which is the top row of the picture
                    // first, the order in which the export sees its rows.
                    for (int32_t y = height - 1; y >= 0; --y) {
                        const uint8_t* row = mask.data() + static_cast<size_t>(y) * width;
                        for (int32_t x = 0; x < width;) {
                            if (!row[x]) {
                                ++x;
                                continue;
                            }
                            // A run is half open: for cells 0 1 1 0 the call is AddRun(1, 3). The
                            // inner loop stops at the first empty cell or at the width, so a run
                            // reaching the right edge ends at the width.
                            const int32_t s = x;
                            while (x < width && row[x]) ++x;
                            merger.AddRun(s, x);
                        }
                        // Called for blank rows too. AddRun is given no row number, so this call
                        // is the merger's only sign that a row has passed; without it, runs above
                        // and below a blank row would look like neighbours.
                        merger.EndRow();
                    }
                    // Comes before the end command so that records the merger still writes at this
                    // point land inside the layer.
                    merger.Finish();
                    writer.WriteEnd();
                }
                const struct {
                    ExportGeometry geometry;
                    const std::string& expected;
                } cases[] = {{ExportGeometry::Outlines, outlines.text},
                             {ExportGeometry::Rectangles, rectangles.text}};
                for (const auto& c : cases) {
                    std::vector<int32_t> expectedPositions;
                    // Only the positions are taken from the preview's export. The expected text
                    // comes from the tracer and the merger called directly, so a mistake shared by
                    // both export routes would still show.
                    ExportGeometryText(preview, c.geometry, 200, &expectedPositions);
                    for (CellForm form : {CellForm::Bytes, CellForm::Bits}) {
                        SCOPED_TRACE("width " + std::to_string(width) + ", height " +
                                     std::to_string(height) + ", kind " + std::to_string(kind) +
                                     (c.geometry == ExportGeometry::Outlines ? ", outlines"
                                                                             : ", rectangles") +
                                     (form == CellForm::Bits ? ", bits" : ", bytes"));
                        TestCells cells(preview, form);
                        test::TempDir dir;
                        const std::string path = dir / "out.cif";
                        std::vector<int32_t> positions;
                        // These settings leave the node limit at its default, while the expected
                        // outlines were traced with 200. The comparison thus relies on the default
                        // acting as 200, most of all for the grid pictures.
                        ExportCif(cells, Settings(1), c.geometry, path,
                                  [&](int32_t position) { positions.push_back(position); });
                        ASSERT_EQ(test::ReadFile(path), c.expected);
                        EXPECT_EQ(positions, expectedPositions);
                        EXPECT_EQ(cells.RowsRead(), height);
                    }
                }
            }
        }
}

// A source that fails part-way (a damaged picture): its error reaches the
// caller and no file is left, an older one stays as it was.
TEST(ExportCellsTest, FailingSourceLeavesNoFile) {
    PreviewRaster preview(10, 50);
    preview.Fill(0);
    for (ExportGeometry geometry : {ExportGeometry::Boxes, ExportGeometry::Polygons,
                                    ExportGeometry::Outlines, ExportGeometry::Rectangles}) {
        test::TempDir dir;
        const std::string path = dir / "out.cif";
        test::WriteFile(path, "old content");
        // Rows 0 to 29 are delivered and the request for row 30 throws, so each geometry has taken
        // in more than half of the picture by then.
        TestCells cells(preview, CellForm::Bits, 30);
        try {
            ExportCif(cells, Settings(1), geometry, path, nullptr);
            // Records the failure but lets the loop go on, so the folder is still checked and the
            // remaining geometries are tried.
            ADD_FAILURE() << "no failure";
        } catch (const EInvalidGraphic& error) {
            // The source's own exception type and message must come through; they are not to be
            // wrapped in the exporter's error.
            EXPECT_STREQ(error.what(), "Invalid image");
        }
        EXPECT_EQ(test::ReadFile(path), "old content");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    }
}

// The picture's size is checked, and the mask taken, before a row is read.
TEST(ExportCellsTest, RangeAndMemoryAreCheckedBeforeTheFirstRow) {
    PreviewRaster preview(100, 100);
    preview.Fill(0);
    test::TempDir dir;
    TestCells tooLarge(preview, CellForm::Bytes);
    // A pixel of 300000 um is 30000000 units, so 100 pixels reach 3000000000, beyond 2147483647.
    EXPECT_THROW(ExportCif(tooLarge, Settings(300000), dir / "a.cif", nullptr), EExportError);
    EXPECT_EQ(tooLarge.RowsRead(), 0);
    TestCells noMask(preview, CellForm::Bytes);
    // Less than polygon mode's bit mask (two words a row: 1600 bytes) and
    // outline mode's byte mask (10000 bytes).
    SetAllocationLimit(1000);
    EXPECT_THROW(ExportCif(noMask, Settings(1, true), dir / "b.cif", nullptr), EOutOfMemory);
    TestCells noOutlineMask(preview, CellForm::Bytes);
    EXPECT_THROW(
        ExportCif(noOutlineMask, Settings(1), ExportGeometry::Outlines, dir / "c.cif", nullptr),
        EOutOfMemory);
    SetAllocationLimit(0);
    EXPECT_EQ(noMask.RowsRead(), 0);
    EXPECT_EQ(noOutlineMask.RowsRead(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

// Rows of tones from a table, as a mode would give them.
class TestTones final : public ToneRowSource {
  public:
    // Width is taken from the first row, so the rows must all have that length. The pointers given
    // out lead into the stored table and stay good as long as this object lives.
    TestTones(std::vector<std::vector<uint8_t>> rows) : rows_(std::move(rows)) {}
    int32_t Width() const override {
        return rows_.empty() ? 0 : static_cast<int32_t>(rows_[0].size());
    }
    int32_t Height() const override { return static_cast<int32_t>(rows_.size()); }
    const uint8_t* NextRow() override {
        if (next_ >= rows_.size()) throw std::out_of_range("no rows left");
        return rows_[next_++].data();
    }
    size_t RowsRead() const { return next_; }

  private:
    std::vector<std::vector<uint8_t>> rows_;
    size_t next_ = 0;
};

// Builds the membership table of one layer, indexed by tone: TonesOf({1, 2}) sets entries 1 and 2
// and leaves the others 0. A tone may be in several layers, which is how nested layers are
// described.
LayerTones TonesOf(std::initializer_list<int> tones) {
    LayerTones layer{};
    for (int t : tones) layer[static_cast<size_t>(t)] = 1;
    return layer;
}

LayoutSettings CifLayers(int count) {
    LayoutSettings layout;
    layout.layers = LevelLayers(LayoutFormat::Cif, {}, count, false);
    return layout;
}

// The layout gets exactly one entry per tone table, as the export refuses a table of another
// length. Without an explicit geometry the settings decide, as in the plain export.
std::string ExportLayersToText(TestTones& tones, const std::vector<LayerTones>& layers,
                               const ConversionSettings& settings,
                               std::vector<int32_t>* positions = nullptr,
                               std::optional<ExportGeometry> geometry = std::nullopt) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    ExportLayers(tones, layers, settings, geometry.value_or(GeometryOf(settings)),
                 CifLayers(static_cast<int>(layers.size())), path, [&](int32_t position) {
                     if (positions) positions->push_back(position);
                 });
    return test::ReadFile(path);
}

TEST(ExportLayersTest, WorkedThreeLayersOneAfterTheOther) {
    // Tones 0, 1, 2; tone 3 is background. Layer 1 holds tone 0, layer 2
    // tone 1, layer 3 (nested) tones 0 to 2.
    TestTones tones({{0, 1, 3}, {2, 2, 0}});
    EXPECT_EQ(
        ExportLayersToText(tones, {TonesOf({0}), TonesOf({1}), TonesOf({0, 1, 2})}, Settings(1)),
        test::CifHeader(1) +
            "L L1;B 100 100 50 150;\r\nB 100 100 250 50;\r\n"
            "L L2;B 100 100 150 150;\r\n"
            "L L3;B 200 100 100 150;\r\nB 300 100 150 50;\r\n"
            "E\r\n");
    // Three layers were written but the two rows were read only once: the tones are kept and each
    // layer is taken from them.
    EXPECT_EQ(tones.RowsRead(), 2u);
    // A layer without cells still gets its layer command.
    TestTones blank({{3, 3}});
    EXPECT_EQ(ExportLayersToText(blank, {TonesOf({0}), TonesOf({1})}, Settings(1)),
              test::CifHeader(1) + "L L1;L L2;E\r\n");
}

// Each layer's geometry is exactly what the export writes for that layer's
// mask alone, in every geometry: the one mask is reused cleanly.
TEST(ExportLayersTest, EachLayerIsTheExportOfItsMask) {
    std::mt19937 random(17);
    const int32_t width = 41, height = 23;
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width));
    for (auto& row : rows)
        for (uint8_t& tone : row) tone = static_cast<uint8_t>(random() % 5);
    const std::vector<LayerTones> layers = {TonesOf({0}), TonesOf({1, 2}), TonesOf({4}),
                                            TonesOf({0, 1, 2, 3})};
    for (ExportGeometry geometry : {ExportGeometry::Boxes, ExportGeometry::Polygons,
                                    ExportGeometry::Outlines, ExportGeometry::Rectangles}) {
        SCOPED_TRACE("geometry " + std::to_string(static_cast<int>(geometry)));
        std::string expected = test::CifHeader(2);
        for (size_t k = 0; k < layers.size(); ++k) {
            PreviewRaster mask(width, height);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    mask.SetPixel(x, y, layers[k][rows[y][x]] ? 0u : 0xFFFFFFu);
            // Each layer is also exported alone as a black and white picture. Its geometry is then
            // cut out between the layer command and the end command and put behind the layer's own
            // number, which builds the file expected from the joint export.
            test::TempDir dir;
            ExportCif(mask, Settings(2), geometry, dir / "alone.cif", nullptr);
            std::string alone = test::ReadFile(dir / "alone.cif");
            alone = alone.substr(test::CifHeader(2).size() + 5);  // past "L L1;"
            alone.resize(alone.size() - 3);                       // "E\r\n"
            expected += "L L" + std::to_string(k + 1) + ";" + alone;
        }
        expected += "E\r\n";
        TestTones tones(rows);
        std::vector<int32_t> positions;
        EXPECT_EQ(ExportLayersToText(tones, layers, Settings(2), &positions, geometry), expected);
        ASSERT_FALSE(positions.empty());
        // All layers share one progress scale: a position must never step back when the next layer
        // starts, and 100 is not reported from within the run.
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        EXPECT_LT(positions.back(), 100);
    }
}

TEST(ExportLayersTest, BuffersAndLayerTableAreCheckedBeforeTheFile) {
    test::TempDir dir;
    std::vector<std::vector<uint8_t>> rows(100, std::vector<uint8_t>(100, 0));
    TestTones tones(rows);
    LayoutSettings one;
    // Two tone tables meet a layout left at its defaults, and the mismatch has to be refused
    // before any work. The same source is used for the next attempt too, so the row count below
    // covers both.
    EXPECT_THROW(ExportLayers(tones, {TonesOf({0}), TonesOf({1})}, Settings(1),
                              ExportGeometry::Boxes, one, dir / "a.cif", nullptr),
                 std::invalid_argument);
    // The tones take 10000 bytes, the bit mask 1600 (two words a row): 11000
    // holds either, not both.
    SetAllocationLimit(11000);
    EXPECT_THROW(ExportLayers(tones, {TonesOf({0})}, Settings(1), ExportGeometry::Outlines,
                              CifLayers(1), dir / "b.cif", nullptr),
                 EOutOfMemory);
    SetAllocationLimit(0);
    EXPECT_EQ(tones.RowsRead(), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

// Names and numbers count up from the first level, so index 2 is the third: the CIF name is L3.
// With the last argument false the datatype rises, 4, 5, 6, and the layer stays 63; with true the
// layer rises, 63, 64, 65, and the datatype stays 4.
TEST(LevelLayersTest, NamesAndNumbersPerLevel) {
    LayoutLayer first;
    first.layer = 63;
    first.datatype = 4;
    const auto cif = LevelLayers(LayoutFormat::Cif, first, 3, false);
    ASSERT_EQ(cif.size(), 3u);
    EXPECT_EQ(cif[2].cifName, "L3");
    const auto datatypes = LevelLayers(LayoutFormat::Gdsii, first, 3, false);
    EXPECT_EQ(datatypes[2].layer, 63);
    EXPECT_EQ(datatypes[2].datatype, 6);
    const auto numbers = LevelLayers(LayoutFormat::Oasis, first, 3, true);
    EXPECT_EQ(numbers[2].layer, 65);
    EXPECT_EQ(numbers[2].datatype, 4);
}

}  // namespace
}  // namespace pixoran
