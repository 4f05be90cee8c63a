// The preview writer: the exact bytes of its bitmaps, pictures that read back
// as written in both formats, and failures that name the file and leave no
// partial picture behind.
#include "pixoran/imaging/picture_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/imaging/picture_loader.h"
#include "test_util.h"

namespace pixoran {
namespace {

namespace fs = std::filesystem;

std::string Le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// The 54-byte header of a 24-bit bottom-up bitmap with `imageSize` pixel bytes.
std::string BitmapHeader(int32_t width, int32_t height, uint32_t imageSize) {
    return "BM" + Le(54 + imageSize, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) +
           Le(static_cast<uint32_t>(width), 4) + Le(static_cast<uint32_t>(height), 4) + Le(1, 2) +
           Le(24, 2) + Le(0, 4) + Le(imageSize, 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4) +
           Le(0, 4);
}

// Rows of two colours, A and B, to tell them apart in the file.
PreviewRaster TwoColourRaster(std::initializer_list<std::string> rows) {
    PreviewRaster raster(static_cast<int32_t>(rows.begin()->size()),
                         static_cast<int32_t>(rows.size()));
    raster.Fill(0xEE);  // the padding bytes of the raster are not the file's
    int32_t y = 0;
    for (const std::string& row : rows) {
        for (int32_t x = 0; x < raster.Width(); ++x)
            raster.SetPixel(x, y,
                            row[static_cast<size_t>(x)] == 'A' ? Rgb(1, 2, 3) : Rgb(250, 0, 9));
        ++y;
    }
    return raster;
}

// Blue, green, red of the two colours.
const std::string kA = "\x03\x02\x01";
const std::string kB = std::string("\x09\x00\xfa", 3);

TEST(BitmapWriterTest, BytesAreExact) {
    struct Case {
        const char* name;
        PreviewRaster raster;
        std::string expected;
    } cases[] = {
        // Width 2: 6 bytes of pixels and 2 zero bytes of padding per row,
        // the bottom row first.
        {"two by two", TwoColourRaster({"AB", "BB"}),
         BitmapHeader(2, 2, 16) + kB + kB + std::string(2, '\0') + kA + kB + std::string(2, '\0')},
        // Width 4: rows of 12 bytes need no padding.
        {"four by one", TwoColourRaster({"ABBA"}), BitmapHeader(4, 1, 12) + kA + kB + kB + kA},
        {"one by three", TwoColourRaster({"A", "B", "B"}),
         BitmapHeader(1, 3, 12) + kB + '\0' + kB + '\0' + kA + '\0'},
        {"empty", PreviewRaster(), BitmapHeader(0, 0, 0)},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        WritePicture(c.raster, dir / "preview.bmp");
        EXPECT_TRUE(test::ReadFile(dir / "preview.bmp") == c.expected) << c.name;
    }
}

// Whatever the name, the picture reads back with the loader as it was
// written: a bitmap, or PNG for names ending in ".png" in any letter case.
TEST(PictureWriterTest, PicturesReadBackAsWritten) {
    PreviewRaster raster(37, 23);
    for (int32_t y = 0; y < raster.Height(); ++y)
        for (int32_t x = 0; x < raster.Width(); ++x)
            raster.SetPixel(x, y, (x * 7 + y * 3) % 5 == 0 ? 0u : 0xFFFFFFu);
    struct Case {
        const char* name;
        const char* readAs;  // the name the loader gets, whose extension picks the reader
        const char* magic;
    } cases[] = {
        {"p.bmp", "p.bmp", "BM"},     {"p.png", "p.png", "\x89PNG"}, {"p.PNG", "p.png", "\x89PNG"},
        {"p.preview", "p.bmp", "BM"}, {"p.png.bmp", "p.bmp", "BM"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        WritePicture(raster, dir / c.name);
        const std::string bytes = test::ReadFile(dir / c.name);
        EXPECT_TRUE(bytes.starts_with(c.magic)) << c.name;
        fs::rename(dir / c.name, dir / c.readAs);
        EXPECT_EQ(test::ToString(LoadPicture(dir / c.readAs)), test::ToString(raster)) << c.name;
    }
}

TEST(PictureWriterTest, EmptyPreviewIsNoPng) {
    test::TempDir dir;
    test::WriteFile(dir / "old.png", "old");
    try {
        WritePicture(PreviewRaster(), dir / "old.png");
        FAIL();
    } catch (const EExportError& e) {
        EXPECT_STREQ(e.what(), "An empty preview cannot be written as a PNG file");
    }
    EXPECT_EQ(test::ReadFile(dir / "old.png"), "old");
}

// The disk fills half-way through (a file size limit of the process stands in
// for it): the message names the file, and the older picture of that name
// survives, in both formats, so also through libpng's error jump.
TEST(PictureWriterTest, WriteFailingHalfWayKeepsTheOldPicture) {
    PreviewRaster raster(700, 700);
    for (int32_t y = 0; y < raster.Height(); ++y)
        for (int32_t x = 0; x < raster.Width(); ++x)
            raster.SetPixel(x, y, static_cast<uint32_t>(x * 2654435761u ^ y * 40503u));
    for (const char* name : {"old.bmp", "old.png"}) {
        test::TempDir dir;
        const std::string path = dir / name;
        test::WriteFile(path, "old");
        const std::string expected = "Cannot write file \"" + path + "\". File too large";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
            const rlimit limit{100000, 100000};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
            try {
                WritePicture(raster, path);
            } catch (const EExportError& e) {
                ::_exit(e.what() == expected ? 0 : 1);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << name;
        EXPECT_EQ(WEXITSTATUS(status), 0) << name << ": 1 other message, 2 other exception, 4 none";
        EXPECT_EQ(test::ReadFile(path), "old") << name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1) << name;
    }
}

TEST(PictureWriterTest, DeviceWithoutRoomNamesTheFile) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    PreviewRaster raster(64, 64);
    raster.Fill(255);
    for (const char* name : {"/dev/full", "/dev/../dev/full"}) {
        try {
            // The extension is not ".png": a bitmap.
            WritePicture(raster, name);
            ADD_FAILURE() << name;
        } catch (const EExportError& e) {
            EXPECT_STREQ(e.what(), "Cannot write file \"/dev/full\". No space left on device");
        }
    }
}

}  // namespace
}  // namespace pixoran
