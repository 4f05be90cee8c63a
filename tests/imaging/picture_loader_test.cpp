/*
 * Pins down how a path's extension decides what the loader does with the file. The first two tests
 * call ExtensionOf and KindForExtension directly; the other two go through LoadPicture and compare
 * whole error messages. An extension without a kind gives EInvalidGraphic, while a file that
 * cannot be opened gives EFOpenError with the system's cause.
 */
#include "pixoran/imaging/picture_loader.h"

#include <gtest/gtest.h>

#include "pixoran/core/errors.h"
#include "test_util.h"

namespace pixoran {
namespace {

TEST(PictureLoaderTest, ExtensionIsWhatFollowsTheLastDotOfTheLastComponent) {
    // A dot in a folder name does not count: "/a.b/picture" has no extension, though "a.b" has a
    // dot.
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"scan.old.PNG", "PNG"},  {"/a.b/picture", ""},  {"photo.", ""},
        {"dir.d/x.Tiff", "Tiff"}, {".hidden", "hidden"}, {"notes.txt", "txt"},
        {"a/b/c.JPEG", "JPEG"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
}

TEST(PictureLoaderTest, KindsIgnoreLetterCase) {
    EXPECT_EQ(KindForExtension("JPG"), PictureKind::Jpeg);
    EXPECT_EQ(KindForExtension("jpeg"), PictureKind::Jpeg);
    EXPECT_EQ(KindForExtension("TiF"), PictureKind::Tiff);
    EXPECT_EQ(KindForExtension("tiff"), PictureKind::Tiff);
    EXPECT_EQ(KindForExtension("Gif"), PictureKind::Gif);
    EXPECT_EQ(KindForExtension("PNG"), PictureKind::Png);
    EXPECT_EQ(KindForExtension("bmp"), PictureKind::Bitmap);
    EXPECT_EQ(KindForExtension("ICO"), PictureKind::Icon);
    // The whole string has to match: "tif " with its trailing space and "pngx" have no kind.
    for (const char* other : {"", "txt", "wmf", "emf", "jpe", "tif ", "pngx"})
        EXPECT_FALSE(KindForExtension(other).has_value()) << other;
}

TEST(PictureLoaderTest, UnknownExtensionsKeepTheirLetterCase) {
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"notes.txt", "Unknown picture file extension (.txt)"},
        {"Notes.TXT", "Unknown picture file extension (.TXT)"},
        {"picture", "Unknown picture file extension (.)"},
        {"drawing.wmf", "Unknown picture file extension (.wmf)"},
        {"drawing.EMF", "Unknown picture file extension (.EMF)"},
    };
    for (const Case& c : cases) {
        // The file exists, so the error comes from its name and not from a failed opening.
        test::WriteFile(dir / c.name, "text");
        try {
            LoadPicture(dir / c.name);
            ADD_FAILURE() << c.name;
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(PictureLoaderTest, FileThatCannotBeOpenedGivesItsPathAndCause) {
    test::TempDir dir;
    const std::string missing = dir / "missing.bmp";
    try {
        LoadPicture(missing);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + missing + "\". No such file or directory");
    }
    // A folder named like a PNG has a known extension, so opening it is what has to fail.
    std::filesystem::create_directory(dir / "folder.png");
    try {
        LoadPicture(dir / "folder.png");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + (dir / "folder.png").string() + "\". Is a directory");
    }
}

}  // namespace
}  // namespace pixoran
