// Golden files of the merged geometries in every format: a picture of rings
// in rings, holes, corner-touching pixels and a hole that reaches the outside
// through a corner, and a comb cut into pieces at a vertex limit of 8. The
// files in tests/data/layouts/ were checked with KLayout (each read back and
// XORed with the picture's pixels: empty) when they were made; any change
// in the bytes shows here.
//
// PIXORAN_UPDATE_GOLDEN=1 writes the files anew instead of comparing (check
// them with KLayout again before committing them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "export_helpers.h"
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

}  // namespace
}  // namespace pixoran
