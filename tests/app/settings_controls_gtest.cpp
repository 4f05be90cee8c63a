// ReadSettings over the window's controls: the order of the reads, the
// clamping and the texts written back.
#include <gtest/gtest.h>

#include <string>

#include "pixoran/core/errors.h"
#include "settings_controls.h"

namespace pixoran {
namespace {

// Controls as plain values, recording every write.
struct FakeControls : SettingsControls {
    // Both starting texts lie within their ranges and come through a read unchanged, so a test
    // sets only the controls it is about.
    std::string pixelText = "10";
    std::string nodesText = "200";
    int32_t position = 127;
    bool invert = false;
    bool polygons = false;
    // Writes are counted apart from the texts because writing back the same text, such as "10"
    // over "10", would not show in a comparison of the texts.
    int pixelWrites = 0;
    int nodesWrites = 0;

    std::string PixelSizeText() const override { return pixelText; }
    void SetPixelSizeText(const std::string& text) override {
        pixelText = text;
        ++pixelWrites;
    }
    std::string MaxNodesText() const override { return nodesText; }
    void SetMaxNodesText(const std::string& text) override {
        nodesText = text;
        ++nodesWrites;
    }
    int32_t ThresholdPosition() const override { return position; }
    bool InvertChecked() const override { return invert; }
    bool UsePolygonsChecked() const override { return polygons; }
};

// One row: the two texts as typed, then for each box the number expected in the settings and the
// text expected in the box afterwards.
struct ClampCase {
    const char* pixelText;
    const char* nodesText;
    int32_t pixelSize;
    const char* pixelAfter;
    int32_t nodes;
    const char* nodesAfter;
};

class ReadSettingsClampTest : public testing::TestWithParam<ClampCase> {};

// Compares both the settings and the boxes, since a clamped number that was not written back would
// leave the user looking at a value that is not in use.
TEST_P(ReadSettingsClampTest, ClampsAndWritesBack) {
    const ClampCase& c = GetParam();
    FakeControls controls;
    controls.pixelText = c.pixelText;
    controls.nodesText = c.nodesText;
    ConversionSettings settings;
    ReadSettings(controls, settings);
    EXPECT_EQ(settings.PixelSizeUm, c.pixelSize);
    EXPECT_EQ(controls.pixelText, c.pixelAfter);
    EXPECT_EQ(settings.MaxPolygonNodes, c.nodes);
    EXPECT_EQ(controls.nodesText, c.nodesAfter);
}

// Pixel sizes are held to 1 to 10000 and node counts to 200 to 30000, so 150 gives 200 and 30001
// gives 30000. The prefixes $, x and 0x mark hexadecimal: $1F is 31, 0x1F4 is 500, and -$10 is
// -16, clamped to 1. $FFFFFFFF ends at the lower bound, not the upper, because as a signed 32-bit
// number it is -1.
INSTANTIATE_TEST_SUITE_P(Texts, ReadSettingsClampTest,
                         testing::Values(ClampCase{"0", "150", 1, "1", 200, "200"},
                                         ClampCase{"-5", "30001", 1, "1", 30000, "30000"},
                                         ClampCase{"10001", "$FFFFFFFF", 10000, "10000", 200,
                                                   "200"},
                                         ClampCase{"  25", "200", 25, "25", 200, "200"},
                                         ClampCase{"+7", "1000", 7, "7", 1000, "1000"},
                                         ClampCase{"007", "0x1F4", 7, "7", 500, "500"},
                                         ClampCase{"$1F", "201", 31, "31", 201, "201"},
                                         ClampCase{"x10", "30000", 16, "16", 30000, "30000"},
                                         ClampCase{"-$10", "200", 1, "1", 200, "200"}));

TEST(ReadSettingsTest, TakesEveryControlAndRewritesBothBoxesEveryTime) {
    FakeControls controls;
    controls.position = 255;
    controls.invert = true;
    controls.polygons = true;
    ConversionSettings settings;
    ReadSettings(controls, settings);
    EXPECT_EQ(settings.PixelSizeUm, 10);
    EXPECT_EQ(settings.ThresholdLevel, 255);
    EXPECT_TRUE(settings.Invert);
    EXPECT_TRUE(settings.UsePolygons);
    EXPECT_EQ(settings.MaxPolygonNodes, 200);
    // Both texts were already in range, yet each box is written exactly once: the write does not
    // depend on whether clamping changed anything.
    EXPECT_EQ(controls.pixelWrites, 1);
    EXPECT_EQ(controls.nodesWrites, 1);

    // Reads into the settings that already hold 255, so the other end of the slider must replace
    // the earlier value.
    controls.position = 0;
    ReadSettings(controls, settings);
    EXPECT_EQ(settings.ThresholdLevel, 0);
}

// The pixel size is converted before anything else is touched, so its failure must leave the
// controls and the settings as they were. The node text "5" would have become "200" had the read
// got that far.
TEST(ReadSettingsTest, BadPixelTextChangesNothing) {
    FakeControls controls;
    controls.pixelText = "abc";
    controls.nodesText = "5";
    controls.position = 3;
    controls.invert = true;
    ConversionSettings settings;
    // A value that no text in this test could produce, so finding 777 afterwards proves the field
    // was not written.
    settings.MaxPolygonNodes = 777;
    try {
        ReadSettings(controls, settings);
        // Reached only if nothing was thrown; without it a read that accepted "abc" would skip the
        // check of the message.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "''abc'' is not a valid integer value");
    }
    EXPECT_EQ(controls.pixelText, "abc");
    EXPECT_EQ(controls.nodesText, "5");
    EXPECT_EQ(controls.pixelWrites + controls.nodesWrites, 0);
    // Untouched settings serve as the reference, so the size and level checks hold whatever the
    // defaults are.
    const ConversionSettings initial;
    EXPECT_EQ(settings.PixelSizeUm, initial.PixelSizeUm);
    EXPECT_EQ(settings.ThresholdLevel, initial.ThresholdLevel);
    EXPECT_FALSE(settings.Invert);
    EXPECT_EQ(settings.MaxPolygonNodes, 777);
}

// Pins the order of the reads: pixel size with its write-back, threshold and both check boxes come
// before the node count. A failure there is not rolled back, so "0" has already become 1 in the
// box and in the settings, while the node count keeps 777 and its box keeps the bad text.
TEST(ReadSettingsTest, BadNodesTextLeavesTheFirstStepsDone) {
    FakeControls controls;
    controls.pixelText = "0";
    controls.nodesText = "1.5";
    controls.position = 42;
    controls.invert = true;
    controls.polygons = true;
    ConversionSettings settings;
    settings.MaxPolygonNodes = 777;
    EXPECT_THROW(ReadSettings(controls, settings), EConvertError);
    EXPECT_EQ(controls.pixelText, "1");
    EXPECT_EQ(settings.PixelSizeUm, 1);
    EXPECT_EQ(settings.ThresholdLevel, 42);
    EXPECT_TRUE(settings.Invert);
    EXPECT_TRUE(settings.UsePolygons);
    EXPECT_EQ(settings.MaxPolygonNodes, 777);
    EXPECT_EQ(controls.nodesText, "1.5");
}

}  // namespace
}  // namespace pixoran
