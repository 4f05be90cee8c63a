/*
 * Pins down the wording of failures: how a message is closed, how a path is written in one, and
 * what text an exception of arbitrary type yields.
 */
#include "pixoran/core/errors.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pixoran {
namespace {

// The last byte decides: ')' is 41, below '.' at 46, so nothing is added, while '3' at 51 gets the
// stop. The last byte of the UTF-8 text is 0xA9, which is above '.' only when compared as
// unsigned.
TEST(ErrorBoxTextTest, AppendsOneFullStopAfterCharactersAboveIt) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Bitmap image is not valid", "Bitmap image is not valid."},
        {"Unknown picture file extension (.txt)", "Unknown picture file extension (.txt)"},
        {"''x'' is not a valid integer value", "''x'' is not a valid integer value."},
        {"", ""},
        {"Ends in a stop.", "Ends in a stop."},
        {"Ends in a dash-", "Ends in a dash-"},     // '-' is below '.'
        {"Ends in a slash/", "Ends in a slash/."},  // '/' is above '.'
        {"JPEG error #53", "JPEG error #53."},
        {"caf\xc3\xa9", "caf\xc3\xa9."},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

// Absolute and tidied by text alone: a symbolic link is not looked up, so the
// paths need not exist.
TEST(PathForMessageTest, AbsoluteWithoutDotsOrRepeatedSlashes) {
    // Relative paths start from the working directory, so their expected text is built at run
    // time: from /w/x, ../scan.png gives /w/scan.png. An empty path stays empty.
    const std::string here = std::filesystem::current_path().string();
    const std::string parent = std::filesystem::current_path().parent_path().string();
    struct Case {
        std::string path;
        std::string shown;
    } cases[] = {
        {"/data/pictures/scan.png", "/data/pictures/scan.png"},
        {"/data/pictures/./missing.png", "/data/pictures/missing.png"},
        {"/data/pictures/sub/../missing.png", "/data/pictures/missing.png"},
        {"/data//pictures///a.png", "/data/pictures/a.png"},
        {"/data/pictures/.", "/data/pictures"},
        {"/data/pictures/sub/..", "/data/pictures"},
        {"/data/pictures/", "/data/pictures"},
        {"/../../a.png", "/a.png"},
        {"/", "/"},
        {"scan.png", here + "/scan.png"},
        {"./sub/../scan.png", here + "/scan.png"},
        {"../scan.png", parent + "/scan.png"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PathForMessage(c.path), c.shown) << c.path;
}

TEST(CurrentExceptionTextTest, GivesTheMessageOrNothing) {
    auto textOf = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            // std::current_exception is null unless an exception is being handled, so the text
            // must be taken inside this block.
            return CurrentExceptionText(std::current_exception());
        }
        // Differs from each expected text, so a missing throw cannot match the empty result of the
        // last case.
        return std::string("not thrown");
    };
    EXPECT_EQ(textOf([] { throw EReadError(); }), "Stream read error");
    EXPECT_EQ(textOf([] { throw std::bad_alloc(); }), "Out of memory");
    // An int has no what() to ask, so the text is empty.
    EXPECT_EQ(textOf([] { throw 42; }), "");
}

}  // namespace
}  // namespace pixoran
