/*
 * Checks the parsing of tone curve text and the values read off the curve. ParseToneCurve turns
 * lines of brightness and target into points, At interpolates between them, and ReadToneCurve does
 * the same from a file. Failures arrive as ToneCurveError, whose line number and exact message the
 * tests compare.
 */
#include "pixoran/imaging/tone_curve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_util.h"

namespace pixoran {
namespace {

TEST(ToneCurveTest, JoinsThePointsByStraightLines) {
    // A rise to 0.2 at 100, flat to 200, down to 0 at 250: outside the
    // points the ends hold.
    const ToneCurve curve =
        ParseToneCurve("  # brightness, target\n\n50 0\n100\t0.2\n200 0.2\r\n250 0\n");
    ASSERT_EQ(curve.Points().size(), 4u);
    // Between points the target follows the distance: 75 is half-way from 50 to 100, giving 0.1,
    // and 237.5 is three quarters of the way from 200 to 250, leaving 0.05 of 0.2.
    const struct {
        double brightness, target;
    } cases[] = {{0, 0},     {50, 0},       {75, 0.1}, {100, 0.2}, {150, 0.2},
                 {200, 0.2}, {237.5, 0.05}, {250, 0},  {255, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(curve.At(c.brightness), c.target, 1e-12) << c.brightness;
    EXPECT_DOUBLE_EQ(ParseToneCurve("0 1\n255 0").At(127.5), 0.5);
}

TEST(ToneCurveTest, BadTextNamesItsLine) {
    const struct {
        const char* text;
        int32_t line;
        const char* message;
    } cases[] = {
        {"0 0\n255", 2, "takes a brightness and a target, two decimal numbers, not '255'"},
        {"0 0\n255 1 2", 2, "takes a brightness and a target, two decimal numbers, not '255 1 2'"},
        {"0 0\n-1 0.5", 2, "takes a brightness and a target, two decimal numbers, not '-1 0.5'"},
        {"0 zero\n255 1", 1, "takes a brightness and a target, two decimal numbers, not '0 zero'"},
        {"0 0\n1e2 1", 2, "takes a brightness and a target, two decimal numbers, not '1e2 1'"},
        {"0 0\n\n256 1", 3, "the brightness must be 0 to 255, not '256'"},
        {"0 0\n255 1.5", 2, "the target must be 0 to 1, not '1.5'"},
        {"0 0\n# dip\n100 0.5\n100 0.6", 4,
         "the brightness must rise from point to point, not 100 after 100"},
        {"10 0\n5 1", 2, "the brightness must rise from point to point, not 5 after 10"},
        {"0 0\n", 0, "a curve needs at least two points, not 1"},
        {"# nothing\n", 0, "a curve needs at least two points, not 0"},
    };
    for (const auto& c : cases) {
        try {
            ParseToneCurve(c.text);
            // Without this, a text that parses without an error would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const ToneCurveError& error) {
            EXPECT_EQ(error.Line(), c.line) << c.text;
            EXPECT_STREQ(error.what(), c.message) << c.text;
        }
    }
}

TEST(ToneCurveTest, ReadsAFileOrSaysWhyNot) {
    test::TempDir dir;
    const std::string name = dir / "curve.txt";
    std::FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("0 0\n255 1\n", file);
    std::fclose(file);
    // The curve is brightness / 255, so 51 gives 0.2.
    EXPECT_DOUBLE_EQ(ReadToneCurve(name).At(51), 0.2);
    try {
        ReadToneCurve(dir / "missing.txt");
        ADD_FAILURE();
    } catch (const ToneCurveError& error) {
        EXPECT_EQ(error.Line(), 0);
        EXPECT_STREQ(error.what(), "cannot be read (No such file or directory)");
    }
}

}  // namespace
}  // namespace pixoran
