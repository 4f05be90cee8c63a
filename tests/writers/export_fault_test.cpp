// Export failures that strike after the output file was opened: out of memory
// for the tracer's point list, a write that fails half-way through (the file
// size limit of the process standing in for a full disk), a throwing step
// once bytes are already on disk, and a device that takes no bytes in polygon
// mode. Each must report its own message and lose nothing: an older file of
// the name keeps its content and no other file is left in the folder.
// (Failures before the file is opened are covered in export_run_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export_helpers.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/writers/export_run.h"
#include "test_util.h"

namespace pixoran {
namespace {

ConversionSettings Settings(bool polygons, int32_t maxNodes = 200) {
    ConversionSettings settings;
    settings.PixelSizeUm = 1;
    settings.UsePolygons = polygons;
    settings.MaxPolygonNodes = maxNodes;
    return settings;
}

// Every other pixel black: one record per black pixel in either mode, so the
// CIF text (megabytes) goes through the writer's buffer many times.
PreviewRaster Checkerboard(int32_t side) {
    PreviewRaster raster(side, side);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) raster.SetPixel(x, y, (x + y) % 2 == 0 ? 0u : 0xFFFFFFu);
    return raster;
}

std::vector<std::string> FolderContent(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FaultCase {
    const char* name;
    bool polygons;
    bool existingFile;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ExportFaultTest : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        if (GetParam().existingFile) test::WriteFile(path, "old content");
    }
    void TearDown() override { SetAllocationLimit(0); }

    // After a failed export: the old file as it was, or no file at all.
    void ExpectNothingLost() {
        if (GetParam().existingFile) {
            EXPECT_EQ(test::ReadFile(path), "old content");
            EXPECT_EQ(FolderContent(dir), std::vector<std::string>{"out.cif"});
        } else {
            EXPECT_EQ(FolderContent(dir), std::vector<std::string>{});
        }
    }

    test::TempDir dir;
    std::string path = dir / "out.cif";
};

// The mask fits, the point list of a 30000-node budget (240 kB) does not: the
// tracer fails after the header went to the file.
TEST_P(ExportFaultTest, OutOfMemoryForThePointListAfterTheFileWasOpened) {
    if (!GetParam().polygons) GTEST_SKIP() << "box mode has no point list";
    PreviewRaster raster(8, 8);
    raster.Fill(0);
    SetAllocationLimit(100000);
    EXPECT_THROW(ExportCif(raster, Settings(true, 30000), path, nullptr), EOutOfMemory);
    SetAllocationLimit(0);
    ExpectNothingLost();
}

// A step that throws once part of the text is on disk: the temporary file
// beside the target holds bytes at that moment, and is gone afterwards.
TEST_P(ExportFaultTest, FailureAfterBytesReachedTheDisk) {
    const PreviewRaster raster = Checkerboard(512);
    uint64_t bytesOnDisk = 0;
    EXPECT_THROW(
        ExportCif(raster, Settings(GetParam().polygons), path,
                  [&](int32_t position) {
                      if (position < (GetParam().polygons ? 60 : 50)) return;
                      for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                          if (entry.path().filename() != "out.cif")
                              bytesOnDisk += entry.file_size();
                      throw EOutOfMemory();
                  }),
        EOutOfMemory);
    EXPECT_GT(bytesOnDisk, 256000u) << "the failure struck before any text reached the disk";
    ExpectNothingLost();
}

// The disk fills half-way through: a file size limit of 100 kB makes a write
// fail with EFBIG, which the export reports naming the file.
TEST_P(ExportFaultTest, WriteFailsHalfWay) {
    const PreviewRaster raster = Checkerboard(512);
    const bool polygons = GetParam().polygons;
    const std::string expected = "Cannot write file \"" + path + "\". File too large";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
        const rlimit limit{100000, 100000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        try {
            ExportCif(raster, Settings(polygons), path, nullptr);
        } catch (const EExportError& e) {
            ::_exit(e.what() == expected ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(4);  // no failure at all
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other message, 2: other exception, 4: no failure";
    ExpectNothingLost();
}

INSTANTIATE_TEST_SUITE_P(Modes, ExportFaultTest,
                         ::testing::Values(FaultCase{"NewFileBoxes", false, false},
                                           FaultCase{"NewFilePolygons", true, false},
                                           FaultCase{"OldFileBoxes", false, true},
                                           FaultCase{"OldFilePolygons", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The merged geometries fail the same way: no mask for outlines leaves no
// file; a write that fails half-way names the file and leaves nothing behind.
TEST(ExportMergedFaultTest, OutOfMemoryForTheOutlinesMaskLeavesNoFile) {
    test::TempDir dir;
    const std::string path = dir / "out.cif";
    SetAllocationLimit(1000);
    EXPECT_THROW(
        ExportCif(Checkerboard(64), Settings(false), ExportGeometry::Outlines, path, nullptr),
        EOutOfMemory);
    SetAllocationLimit(0);
    EXPECT_EQ(FolderContent(dir), std::vector<std::string>{});
}

TEST(ExportMergedFaultTest, WriteFailsHalfWay) {
    for (ExportGeometry geometry : {ExportGeometry::Outlines, ExportGeometry::Rectangles}) {
        test::TempDir dir;
        const std::string path = dir / "out.cif";
        const std::string expected = "Cannot write file \"" + path + "\". File too large";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100000, 100000};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
            try {
                ExportCif(Checkerboard(512), Settings(false), geometry, path, nullptr);
            } catch (const EExportError& e) {
                ::_exit(e.what() == expected ? 0 : 1);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other message, 2: other exception, 4: no failure";
        EXPECT_EQ(FolderContent(dir), std::vector<std::string>{});
    }
}

TEST(ExportDeviceFaultTest, FullDeviceInPolygonMode) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    try {
        ExportCif(Checkerboard(64), Settings(true), "/dev/full", nullptr);
        FAIL() << "no failure";
    } catch (const EExportError& e) {
        EXPECT_STREQ(e.what(), "Cannot write file \"/dev/full\". No space left on device");
    }
}

}  // namespace
}  // namespace pixoran
