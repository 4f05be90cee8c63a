#include "pixoran/writers/export_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "test_util.h"

namespace pixoran {
namespace {

using test::RasterFromText;

ConversionSettings Settings(int32_t pixelSizeUm, bool polygons = false) {
    ConversionSettings settings;
    settings.PixelSizeUm = pixelSizeUm;
    settings.UsePolygons = polygons;
    return settings;
}

std::string ExportToText(const PreviewRaster& raster, const ConversionSettings& settings,
                         std::vector<int32_t>* positions = nullptr) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    ExportCif(raster, settings, path, [&](int32_t position) {
        if (positions) positions->push_back(position);
    });
    return test::ReadFile(path);
}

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
    const PreviewRaster blank = RasterFromText({"...", "..."});
    EXPECT_EQ(ExportToText(blank, Settings(10)), test::CifHeader(10) + "L L1;E\r\n");
    EXPECT_EQ(ExportToText(PreviewRaster(), Settings(10)), test::CifHeader(10) + "L L1;E\r\n");
}

TEST(ExportBoxesTest, OneRowPictureHasAllCentresAtHalfAnEdge) {
    const PreviewRaster raster = RasterFromText({"XXXX.X"});
    EXPECT_EQ(ExportToText(raster, Settings(2)),
              test::CifHeader(2) + "L L1;B 800 200 400 100;\r\nB 200 200 1100 100;\r\nE\r\n");
}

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
    const Case cases[] = {{1, {20}}, {2, {10, 60}}, {3, {6, 20, 73}}, {100, hundred}};
    for (const Case& c : cases) {
        PreviewRaster raster(2, c.height);
        raster.Fill(0);
        std::vector<int32_t> positions;
        ExportToText(raster, Settings(1, true), &positions);
        EXPECT_EQ(positions, c.positions) << "height " << c.height;
    }
}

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
    PreviewRaster raster(2148, 1);
    raster.Fill(0);
    try {
        ExportCif(raster, Settings(10000), path, nullptr);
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
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + path + "\". No such file or directory");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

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
    SetAllocationLimit(0);
    EXPECT_EQ(test::ReadFile(path), "keep me");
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
                               if (position > 10) throw EOutOfMemory();
                           }),
                 EOutOfMemory);
    EXPECT_EQ(test::ReadFile(path), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ExportFileTest, ReplacesAnExistingFileKeepingItsMode) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    test::WriteFile(path, std::string(100000, 'x'));
    ::chmod(path.c_str(), 0640);
    ExportCif(RasterFromText({"X"}), Settings(1), path, nullptr);
    EXPECT_EQ(test::ReadFile(path), test::CifHeader(1) + "L L1;B 100 100 50 50;\r\nE\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(ExportFileTest, NameOutsideAsciiIsCreatedExactly) {
    test::TempDir dir;
    const std::string name = "Maske \xc3\xa4\xc3\xb6 \xe6\xb5\x8b\xe8\xaf\x95 \xf0\x9f\x94\xac.cif";
    ExportCif(RasterFromText({"X"}), Settings(1), dir / name, nullptr);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST(ExportFileTest, WritesThroughASymbolicLink) {
    test::TempDir dir;
    test::WriteFile(dir / "real.cif", "old");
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
    EXPECT_EQ(test::ReadFile(readOnly), "locked");
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

}  // namespace
}  // namespace pixoran
