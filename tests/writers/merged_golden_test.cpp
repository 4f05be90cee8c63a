// Golden files of the merged geometries in every format: a picture of rings
// in rings, holes, corner-touching pixels and a hole that reaches the outside
// through a corner, and a comb cut into pieces at a vertex limit of 8; and
// the smooth outlines of a grey ring around an island. The
// files in tests/data/layouts/ were checked with KLayout (each read back and
// XORed with the picture's pixels: empty) when they were made; any change
// in the bytes shows here.
//
// PIXORAN_UPDATE_GOLDEN=1 writes the files anew instead of comparing (check
// them with KLayout again before committing them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "export_helpers.h"
#include "pixoran/core/tone_rows.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"
#include "test_util.h"

namespace pixoran {
namespace {

struct Golden {
    const char* name;  // file name without the extension
    std::vector<std::string> rows;
    ExportGeometry geometry;
    int32_t maxNodes;
};

const std::vector<std::string> kShapes = {
    "############.###.",  //
    "#..........#.#.#.",  //
    "#.######.#.#.##.#",  //
    "#.#....#.#.#.....",  //
    "#.#.##.#...#.#.#.",  //
    "#.#....#.#.#..#..",  //
    "#.######.#.#.#.#.",  //
    "#..........#.....",  //
    "############.###.",
};

const std::vector<std::string> kComb = {
    "#.#.#.#.#",
    "#.#.#.#.#",
    "#########",
};

const Golden kGoldens[] = {
    {"shapes_outlines", kShapes, ExportGeometry::Outlines, 200},
    {"shapes_rectangles", kShapes, ExportGeometry::Rectangles, 200},
    {"comb_outlines_8", kComb, ExportGeometry::Outlines, 8},
};

PreviewRaster Raster(const std::vector<std::string>& rows) {
    PreviewRaster raster(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            raster.SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y),
                            rows[y][x] == '#' ? 0u : 0xFFFFFFu);
    return raster;
}

class MergedGoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(MergedGoldenTest, EveryFormatWritesTheGoldenBytes) {
    const Golden& golden = GetParam();
    const PreviewRaster raster = Raster(golden.rows);
    ConversionSettings settings;
    settings.PixelSizeUm = 2;
    settings.MaxPolygonNodes = golden.maxNodes;
    const bool update = std::getenv("PIXORAN_UPDATE_GOLDEN") != nullptr;
    const struct {
        LayoutFormat format;
        const char* extension;
    } formats[] = {
        {LayoutFormat::Cif, ".cif"}, {LayoutFormat::Gdsii, ".gds"}, {LayoutFormat::Oasis, ".oas"}};
    test::TempDir dir;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.extension);
        LayoutSettings layout;
        layout.format = f.format;
        layout.cellName = "MERGED";
        layout.timestamp = 1700000000;  // 2023-11-14 22:13:20 UTC
        const std::string output = dir / (std::string("out") + f.extension);
        ExportLayout(raster, settings, golden.geometry, layout, output, nullptr);
        const std::string path =
            std::string(PIXORAN_TEST_DATA) + "/layouts/" + golden.name + f.extension;
        if (update) {
            test::WriteFile(path, test::ReadFile(output));
            continue;
        }
        EXPECT_EQ(test::ReadFile(output), test::ReadFile(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, MergedGoldenTest, ::testing::ValuesIn(kGoldens),
                         [](const auto& info) { return std::string(info.param.name); });

// A grey field's rows, given from the top.
class FieldRows final : public ToneRowSource {
  public:
    explicit FieldRows(std::vector<std::vector<uint8_t>> rows) : rows_(std::move(rows)) {}
    int32_t Width() const override { return static_cast<int32_t>(rows_[0].size()); }
    int32_t Height() const override { return static_cast<int32_t>(rows_.size()); }
    const uint8_t* NextRow() override { return rows_.at(next_++).data(); }

  private:
    std::vector<std::vector<uint8_t>> rows_;
    size_t next_ = 0;
};

// Smooth outlines of an anti-aliased ring around an island, whole (one
// level) and as three bands, in every format.
TEST(SmoothGoldenTest, EveryFormatWritesTheGoldenBytes) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < 14; ++y) {
        rows.emplace_back();
        for (int x = 0; x < 16; ++x) {
            const double r = std::hypot(x - 7.3, y - 6.6);
            // Dark ring from 3.5 to 6 pixels, dark island within 1.5.
            const double d = std::min({std::abs(r - 4.75) - 1.25, r - 1.5});
            rows.back().push_back(static_cast<uint8_t>(std::clamp(128 + d * 110, 0.0, 255.0)));
        }
    }
    const bool update = std::getenv("PIXORAN_UPDATE_GOLDEN") != nullptr;
    const struct {
        const char* name;
        SmoothLayers layers;
    } cases[] = {
        {"smooth_ring", SmoothLayers{{128}, {{-1, 0}}, 0.25, 8190}},
        {"smooth_bands", SmoothLayers{{64, 128, 192}, {{-1, 0}, {0, 1}, {1, 2}}, 0.5, 8190, true}},
    };
    const struct {
        LayoutFormat format;
        const char* extension;
    } formats[] = {
        {LayoutFormat::Cif, ".cif"}, {LayoutFormat::Gdsii, ".gds"}, {LayoutFormat::Oasis, ".oas"}};
    test::TempDir dir;
    for (const auto& c : cases)
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(c.name) + f.extension);
            LayoutSettings layout;
            layout.format = f.format;
            layout.cellName = "SMOOTH";
            layout.timestamp = 1700000000;
            layout.layers = LevelLayers(f.format, LayoutLayer{}, 3, false);
            const std::string output = dir / (std::string("out") + f.extension);
            FieldRows field(rows);
            ExportSmooth(field, c.layers, 2, layout, output, nullptr);
            const std::string path =
                std::string(PIXORAN_TEST_DATA) + "/layouts/" + c.name + f.extension;
            if (update) {
                test::WriteFile(path, test::ReadFile(output));
                continue;
            }
            EXPECT_EQ(test::ReadFile(output), test::ReadFile(path));
        }
}

}  // namespace
}  // namespace pixoran
