#include "pixoran/core/errors.h"

#include <gtest/gtest.h>

namespace pixoran {
namespace {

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

TEST(CurrentExceptionTextTest, GivesTheMessageOrNothing) {
    auto textOf = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return CurrentExceptionText(std::current_exception());
        }
        return std::string("not thrown");
    };
    EXPECT_EQ(textOf([] { throw EReadError(); }), "Stream read error");
    EXPECT_EQ(textOf([] { throw std::bad_alloc(); }), "Out of memory");
    EXPECT_EQ(textOf([] { throw 42; }), "");
}

}  // namespace
}  // namespace pixoran
