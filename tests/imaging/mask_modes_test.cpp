#include "pixoran/imaging/mask_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "pixoran/imaging/threshold.h"
#include "row_kernels.h"

namespace pixoran {
namespace {

// A picture of grey pixels (red = green = blue = the value), top row first.
PreviewRaster GreyPicture(const std::vector<std::vector<int>>& rows) {
    const auto height = static_cast<int32_t>(rows.size());
    const auto width = height == 0 ? 0 : static_cast<int32_t>(rows[0].size());
    PreviewRaster picture(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const auto v = static_cast<uint8_t>(rows[y][x]);
            picture.SetPixel(x, y, Rgb(v, v, v));
        }
    return picture;
}

PreviewRaster FlatPicture(int32_t width, int32_t height, uint32_t colour) {
    PreviewRaster picture(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture.SetPixel(x, y, colour);
    return picture;
}

std::vector<uint8_t> Tones(const PreviewRaster& picture, const MaskMode& mode) {
    std::vector<uint8_t> tones(static_cast<size_t>(picture.Width()) * picture.Height() + 1);
    PictureTones(picture, mode, tones.data());
    tones.pop_back();
    return tones;
}

// Single-mask tones as text: 'X' black, '.' white, a line per row.
std::string MaskText(const std::vector<uint8_t>& tones, int32_t width) {
    std::string text;
    for (size_t i = 0; i < tones.size(); ++i) {
        text += tones[i] == 1 ? 'X' : '.';
        if ((i + 1) % static_cast<size_t>(width) == 0) text += '\n';
    }
    return text;
}

MaskMode Bayer(int32_t size, int32_t threshold = 127, bool invert = false) {
    MaskMode mode;
    mode.kind = MaskModeKind::Bayer;
    mode.bayerSize = size;
    mode.threshold = threshold;
    mode.invert = invert;
    return mode;
}

MaskMode FloydSteinberg(int32_t threshold = 127, bool invert = false) {
    MaskMode mode;
    mode.kind = MaskModeKind::FloydSteinberg;
    mode.threshold = threshold;
    mode.invert = invert;
    return mode;
}

MaskMode Levels(int32_t levels, bool cumulative = false, bool invert = false) {
    MaskMode mode;
    mode.kind = MaskModeKind::GreyLevels;
    mode.levels = levels;
    mode.cumulative = cumulative;
    mode.invert = invert;
    return mode;
}

// The matrix written out, not built by the rule the kernel uses.
constexpr int kM4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// M_2n from M_n straight from its definition, for the 16 x 16 tile.
std::vector<std::vector<int>> Doubled(const std::vector<std::vector<int>>& m) {
    const size_t n = m.size();
    std::vector<std::vector<int>> out(2 * n, std::vector<int>(2 * n));
    const int offset[2][2] = {{0, 2}, {3, 1}};
    for (size_t by = 0; by < 2; ++by)
        for (size_t bx = 0; bx < 2; ++bx)
            for (size_t r = 0; r < n; ++r)
                for (size_t c = 0; c < n; ++c)
                    out[by * n + r][bx * n + c] = 4 * m[r][c] + offset[by][bx];
    return out;
}

TEST(BayerTest, TwoByTwoTileOfEveryGrey) {
    // 2 N² v' < 255 (2 M + 1) with N = 2: M = 0 black for v' <= 31, M = 1
    // for v' <= 95, M = 2 for v' <= 159, M = 3 for v' <= 223.
    for (int v = 0; v < 256; ++v) {
        const auto tones = Tones(GreyPicture({{v, v}, {v, v}}), Bayer(2));
        std::string expected;
        expected += v <= 31 ? 'X' : '.';   // (0, 0): M 0
        expected += v <= 159 ? 'X' : '.';  // (1, 0): M 2
        expected += '\n';
        expected += v <= 223 ? 'X' : '.';  // (0, 1): M 3
        expected += v <= 95 ? 'X' : '.';   // (1, 1): M 1
        expected += '\n';
        EXPECT_EQ(MaskText(tones, 2), expected) << "v' = " << v;
    }
}

TEST(BayerTest, FourByFourMatrixAsWrittenOut) {
    // Flat grey v: the pixels black are those with 32 v < 255 (2 M + 1).
    for (int v : {0, 7, 8, 40, 127, 128, 200, 247, 248, 255}) {
        const auto tones = Tones(FlatPicture(8, 8, Rgb(v, v, v)), Bayer(4));
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(tones[r * 8 + c], 32 * v < 255 * (2 * kM4[r % 4][c % 4] + 1) ? 1 : 0)
                    << "v " << v << " at " << c << "," << r;
    }
}

TEST(BayerTest, SixteenBySixteenTileOfEveryShiftedGrey) {
    std::vector<std::vector<int>> m = {{0, 2}, {3, 1}};
    while (m.size() < 16) m = Doubled(m);
    std::vector<std::vector<int>> m4 = Doubled({{0, 2}, {3, 1}});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(m4[r][c], kM4[r][c]);
    // Every v' through a threshold that shifts it: t = 100 makes v' = v + 27,
    // t = 200 makes it v - 73.
    for (int vShifted = 0; vShifted < 256; ++vShifted) {
        const int t = vShifted >= 27 ? 100 : 200;
        const int v = vShifted - 127 + t;
        const auto tones = Tones(FlatPicture(16, 16, Rgb(v, v, v)), Bayer(16, t));
        int black = 0;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                const bool expected = 2 * 256 * vShifted < 255 * (2 * m[r][c] + 1);
                ASSERT_EQ(tones[r * 16 + c], expected ? 1 : 0)
                    << "v' " << vShifted << " at " << c << "," << r;
                black += expected;
            }
        // The black count follows the grey: 256 at v' = 0, none at 255.
        if (vShifted == 0) {
            EXPECT_EQ(black, 256);
        }
        if (vShifted == 255) {
            EXPECT_EQ(black, 0);
        }
    }
}

TEST(BayerTest, ClampedShiftAndInvert) {
    // t = 255 pulls every v' down to at most 127; t = 0 pushes v = 128 and up
    // to 255 (white everywhere) and v = 0 to 127.
    // t = 0, v = 0: v' = 127, 1016 < 255 (2 M + 1) for M = 2 and 3 only.
    EXPECT_EQ(MaskText(Tones(FlatPicture(2, 2, Rgb(0, 0, 0)), Bayer(2, 0)), 2), ".X\nX.\n");
    EXPECT_EQ(MaskText(Tones(FlatPicture(2, 2, Rgb(200, 200, 200)), Bayer(2, 0)), 2), "..\n..\n");
    EXPECT_EQ(MaskText(Tones(FlatPicture(2, 2, Rgb(30, 30, 30)), Bayer(2, 255)), 2), "XX\nXX\n");
    // Invert: the exact complement.
    EXPECT_EQ(MaskText(Tones(FlatPicture(2, 2, Rgb(0, 0, 0)), Bayer(2, 0, true)), 2), "X.\n.X\n");
    // Brightness is (r + g + b) / 3: (255, 0, 1) is 85, like grey 85.
    EXPECT_EQ(Tones(FlatPicture(8, 8, Rgb(255, 0, 1)), Bayer(8)),
              Tones(FlatPicture(8, 8, Rgb(85, 85, 85)), Bayer(8)));
}

TEST(BayerTest, GradientRowFollowsTheColumnPattern) {
    // One row, v = 16 c over 16 columns, Bayer 2, row 0: columns alternate
    // M = 0 (black to 31) and M = 2 (black to 159).
    std::vector<int> row;
    for (int c = 0; c < 16; ++c) row.push_back(16 * c);
    EXPECT_EQ(MaskText(Tones(GreyPicture({row}), Bayer(2)), 16), "XX.X.X.X.X......\n");
}

TEST(FloydSteinbergTest, ThreeRowsByHand) {
    // Grey 100 everywhere. Row 0, left to right: a = 1600 black (e 1600:
    // +700 right, 500 below, 100 below right); 2300 white (e -1780: -778
    // right, -333 below left, -556 below, -111 below right); 822 black
    // (e 822: 154 below left, 256 below, the rest leaves the picture).
    // Row 1 gets 167, -302, 145 and runs right to left: 1745 black (763
    // left, 545 below, 109 below left); 1600 - 302 + 763 = 2061 white
    // (e -2019: -883 left, -378 below right, -630 below, -126 below left);
    // 1600 + 167 - 883 = 884 black (165 below right, 276 below).
    // Row 2 gets 150, -356, 167, left to right: 1750 black (765 right);
    // 1600 - 356 + 765 = 2009 black (878 right); 1600 + 167 + 878 white.
    const auto tones = Tones(FlatPicture(3, 3, Rgb(100, 100, 100)), FloydSteinberg());
    EXPECT_EQ(MaskText(tones, 3), "X.X\nX.X\nXX.\n");
    // Invert is the exact complement of the same diffusion.
    EXPECT_EQ(MaskText(Tones(FlatPicture(3, 3, Rgb(100, 100, 100)), FloydSteinberg(127, true)), 3),
              ".X.\n.X.\n..X\n");
}

TEST(FloydSteinbergTest, SerpentineTurnCarriesTheErrorLeftward) {
    // Row 0: 200 (white, e = 3200 - 4080 = -880: -385 right, -275 below,
    // -55 below right), 0 (a = -385 black, e = -385: -72 below left, -120
    // below, the rest dropped). Row 1 gets -347, -175 and runs right to left
    // from column 1: 16 × 130 - 175 = 1905 black (e 1905: 833 left); then
    // 16 × 130 - 347 + 833 = 2566 white. Without the turn the 833 would have
    // left the picture and column 0 (1733) would be black.
    const auto tones = Tones(GreyPicture({{200, 0}, {130, 130}}), FloydSteinberg());
    EXPECT_EQ(MaskText(tones, 2), ".X\n.X\n");
}

TEST(FloydSteinbergTest, EdgesAndThresholdShift) {
    // One column: each pixel passes only 5/16 straight down.
    // 16 × 100 = 1600 black (e 1600, 500 down); 2100 white (e -1980, -618
    // down); 982 black.
    EXPECT_EQ(MaskText(Tones(GreyPicture({{100}, {100}, {100}}), FloydSteinberg()), 1),
              "X\n.\nX\n");
    // t = 227: v' = clamp(100 - 100) = 0, black everywhere with no error.
    EXPECT_EQ(MaskText(Tones(FlatPicture(4, 3, Rgb(100, 100, 100)), FloydSteinberg(227)), 4),
              "XXXX\nXXXX\nXXXX\n");
    // t = 0: v' = 227 .. 255 for v >= 100; white 255 never turns black.
    EXPECT_EQ(MaskText(Tones(FlatPicture(4, 2, Rgb(255, 255, 255)), FloydSteinberg(0)), 4),
              "....\n....\n");
}

// Floyd-Steinberg as the definition reads, with a whole error row for this
// row and one for the next.
std::vector<uint8_t> ReferenceDiffusion(const std::vector<int>& v, int width, int height, int t) {
    std::vector<uint8_t> out(v.size());
    std::vector<int> cur(width, 0), next(width, 0);
    for (int r = 0; r < height; ++r) {
        std::fill(next.begin(), next.end(), 0);
        const int d = r % 2 == 0 ? 1 : -1;
        int carry = 0;
        for (int i = 0; i < width; ++i) {
            const int c = d > 0 ? i : width - 1 - i;
            const int shifted = std::clamp(v[r * width + c] + 127 - t, 0, 255);
            const int a = 16 * shifted + cur[c] + carry;
            const bool black = a < 16 * 128;
            const int e = a - (black ? 0 : 16 * 255);
            out[r * width + c] = black;
            carry = 7 * e / 16;
            if (c - d >= 0 && c - d < width) next[c - d] += 3 * e / 16;
            next[c] += 5 * e / 16;
            if (c + d >= 0 && c + d < width) next[c + d] += e / 16;
        }
        std::swap(cur, next);
    }
    return out;
}

TEST(FloydSteinbergTest, SameAsTheDefinitionOnNoise) {
    std::mt19937 random(11);
    for (int width : {1, 2, 3, 17, 64}) {
        const int height = 9;
        std::vector<int> values(static_cast<size_t>(width * height));
        PreviewRaster picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t colour = random() & 0xFFFFFF;
                picture.SetPixel(x, y, colour);
                values[y * width + x] =
                    ((colour & 255) + (colour >> 8 & 255) + (colour >> 16 & 255)) / 3;
            }
        for (int t : {0, 60, 127, 200}) {
            EXPECT_EQ(Tones(picture, FloydSteinberg(t)),
                      ReferenceDiffusion(values, width, height, t))
                << "width " << width << ", threshold " << t;
        }
    }
}

TEST(DitherTest, BlackFractionOfLargeFlatPatchesFollowsTheGrey) {
    for (const MaskMode& mode : {Bayer(16), Bayer(8), FloydSteinberg()}) {
        for (int v = 0; v < 256; v += 15) {
            const auto tones = Tones(FlatPicture(256, 256, Rgb(v, v, v)), mode);
            double black = 0;
            for (uint8_t t : tones) black += t;
            black /= static_cast<double>(tones.size());
            const double expected = (255.0 - v) / 255.0;
            EXPECT_NEAR(black, expected, mode.kind == MaskModeKind::Bayer ? 1.0 / 64 + 0.002 : 0.01)
                << "kind " << static_cast<int>(mode.kind) << ", grey " << v;
        }
    }
}

TEST(GreyLevelsTest, BandsExclusiveAndCumulative) {
    // N = 4: bands of 64 grey values; band 3 (192..255) is background.
    const PreviewRaster picture = GreyPicture({{0, 63, 64, 127, 128, 191, 192, 255}});
    EXPECT_EQ(Tones(picture, Levels(4)), (std::vector<uint8_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(Tones(picture, Levels(4, false, true)),
              (std::vector<uint8_t>{3, 3, 2, 2, 1, 1, 0, 0}));
    ASSERT_EQ(ModeLayerCount(Levels(4)), 3);
    // Exclusive layer k holds band k - 1; cumulative the bands below k.
    const std::vector<LayerTones> exclusive = ModeLayers(Levels(4));
    const std::vector<LayerTones> nested = ModeLayers(Levels(4, true));
    for (int k = 1; k <= 3; ++k)
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(exclusive[k - 1][b], b == k - 1 ? 1 : 0) << k << " " << b;
            EXPECT_EQ(nested[k - 1][b], b < k ? 1 : 0) << k << " " << b;
        }
    // The preview's shades: b × 255 / (N - 1).
    const std::vector<uint32_t> shades = ModeToneColours(Levels(4));
    EXPECT_EQ(shades[0], Rgb(0, 0, 0));
    EXPECT_EQ(shades[1], Rgb(85, 85, 85));
    EXPECT_EQ(shades[2], Rgb(170, 170, 170));
    EXPECT_EQ(shades[3], Rgb(255, 255, 255));
}

TEST(GreyLevelsTest, EveryPixelInExactlyOneLayerOrNested) {
    std::vector<int> gradient;
    for (int v = 0; v < 256; ++v) gradient.push_back(v);
    const PreviewRaster picture = GreyPicture({gradient});
    for (int n : {2, 3, 8, 16, 255, 256}) {
        const auto tones = Tones(picture, Levels(n));
        const auto exclusive = ModeLayers(Levels(n));
        const auto nested = ModeLayers(Levels(n, true));
        ASSERT_EQ(exclusive.size(), static_cast<size_t>(n - 1));
        for (int v = 0; v < 256; ++v) {
            const int band = v * n / 256;
            EXPECT_EQ(tones[v], band);
            int layers = 0;
            for (const LayerTones& layer : exclusive) layers += layer[tones[v]];
            EXPECT_EQ(layers, band == n - 1 ? 0 : 1) << "n " << n << ", v " << v;
            for (size_t k = 0; k + 1 < nested.size(); ++k)
                EXPECT_LE(nested[k][tones[v]], nested[k + 1][tones[v]]);
        }
    }
}

MaskMode LevelsAt(std::vector<int32_t> edges, bool cumulative = false, bool invert = false) {
    MaskMode mode = Levels(static_cast<int32_t>(edges.size()) + 1, cumulative, invert);
    mode.levelEdges = std::move(edges);
    return mode;
}

// Given band edges: the band of a value is the number of edges at or below
// it, worked out here by scanning, for uneven bands, bands of one value and
// the extremes 1 and 255.
TEST(GreyLevelsTest, GivenEdgesCutTheBands) {
    std::vector<int> gradient;
    for (int v = 0; v < 256; ++v) gradient.push_back(v);
    const PreviewRaster picture = GreyPicture({gradient});
    const std::vector<std::vector<int32_t>> edgeLists = {
        {128}, {1}, {255}, {1, 2, 3}, {10, 100, 101, 254, 255}, {50, 60, 200}};
    for (const auto& edges : edgeLists)
        for (bool invert : {false, true}) {
            const MaskMode mode = LevelsAt(edges, false, invert);
            ASSERT_TRUE(MaskModeProblem(mode).empty());
            const auto count = static_cast<int32_t>(edges.size());
            ASSERT_EQ(ModeLayerCount(mode), count);
            const auto tones = Tones(picture, mode);
            const auto exclusive = ModeLayers(mode);
            const auto nested = ModeLayers(LevelsAt(edges, true, invert));
            for (int v = 0; v < 256; ++v) {
                const int value = invert ? 255 - v : v;
                int band = 0;
                while (band < count && edges[static_cast<size_t>(band)] <= value) ++band;
                ASSERT_EQ(tones[v], band) << testing::PrintToString(edges) << " v " << v;
                for (int32_t k = 1; k <= count; ++k) {
                    EXPECT_EQ(exclusive[static_cast<size_t>(k - 1)][tones[v]], band == k - 1);
                    EXPECT_EQ(nested[static_cast<size_t>(k - 1)][tones[v]], band < k);
                }
            }
            // The preview shows N = count + 1 shades, black to white.
            const auto shades = ModeToneColours(mode);
            EXPECT_EQ(shades[0], Rgb(0, 0, 0));
            EXPECT_EQ(shades[static_cast<size_t>(count)], Rgb(255, 255, 255));
        }
}

// N even levels are the given edges ceil(256 k / N): the same tones, layers
// and shades either way.
TEST(GreyLevelsTest, EvenLevelsAreTheirEdges) {
    std::vector<int> gradient;
    for (int v = 0; v < 256; ++v) gradient.push_back(v);
    const PreviewRaster picture = GreyPicture({gradient});
    for (int n : {2, 3, 5, 8, 100, 255, 256}) {
        std::vector<int32_t> edges;
        for (int v = 1; v < 256; ++v)
            if (v * n / 256 != (v - 1) * n / 256) edges.push_back(v);
        EXPECT_EQ(GreyLevelEdges(Levels(n)), edges);
        for (bool invert : {false, true}) {
            const MaskMode given = LevelsAt(edges, true, invert);
            const MaskMode even = Levels(n, true, invert);
            EXPECT_EQ(Tones(picture, given), Tones(picture, even)) << n;
            EXPECT_EQ(ModeLayers(given), ModeLayers(even)) << n;
            EXPECT_EQ(ModeToneColours(given), ModeToneColours(even)) << n;
        }
    }
}

TEST(ColourLayersTest, NearestColourAndTiesToTheFirst) {
    MaskMode mode;
    mode.kind = MaskModeKind::ColourLayers;
    mode.colours = {{0, 0, 0, 1}, {2, 2, 2, 2}, {255, 0, 0, 3}, {255, 255, 255, 0}, {255, 0, 0, 2}};
    PreviewRaster picture(6, 1);
    picture.SetPixel(0, 0, Rgb(1, 1, 1));        // 3 to both black and grey 2: the first
    picture.SetPixel(1, 0, Rgb(2, 2, 3));        // grey 2
    picture.SetPixel(2, 0, Rgb(200, 30, 30));    // red, listed twice: the first
    picture.SetPixel(3, 0, Rgb(129, 129, 129));  // 3 × 126² to white, 3 × 127² to grey 2
    picture.SetPixel(4, 0, Rgb(127, 127, 127));  // nearer grey 2 than white
    picture.SetPixel(5, 0, Rgb(255, 255, 255));
    EXPECT_EQ(Tones(picture, mode), (std::vector<uint8_t>{0, 1, 2, 3, 1, 3}));
    ASSERT_EQ(ModeLayerCount(mode), 3);
    const auto layers = ModeLayers(mode);
    // Layer 2 holds both entries that name it; white (none) is in no layer.
    EXPECT_EQ(layers[1][1], 1);
    EXPECT_EQ(layers[1][4], 1);
    for (const LayerTones& layer : layers) EXPECT_EQ(layer[3], 0);
    EXPECT_EQ(ModeToneColours(mode)[2], Rgb(255, 0, 0));
}

TEST(ModeKernelTest, NativeRowFormsGiveTheColourRowsTones) {
    // A palette picture's rows as indices and as the colours they stand for.
    ColourTable colours{};
    std::mt19937 random(5);
    for (uint8_t& byte : colours) byte = static_cast<uint8_t>(random());
    const int32_t width = 37;
    std::vector<uint8_t> indices(width), bits((width + 7) / 8), bgr(3 * width), bitBgr(3 * width);
    for (int32_t x = 0; x < width; ++x) {
        indices[x] = static_cast<uint8_t>(random());
        if (random() & 1) bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        std::memcpy(&bgr[3 * x], &colours[3 * indices[x]], 3);
        std::memcpy(&bitBgr[3 * x], &colours[3 * ((bits[x / 8] >> (7 - x % 8)) & 1)], 3);
    }
    MaskMode colourMode;
    colourMode.kind = MaskModeKind::ColourLayers;
    colourMode.colours = {{0, 0, 0, 1}, {255, 0, 0, 2}, {0, 255, 0, 0}, {40, 90, 200, 1}};
    for (const MaskMode& mode : {Bayer(4), FloydSteinberg(90), Levels(5), colourMode}) {
        ModeKernel native(mode, width), colour(mode, width);
        std::vector<uint8_t> a(width), b(width);
        for (int row = 0; row < 3; ++row) {
            native.ToneRow(PixelForm::Index8, indices.data(), colours, a.data());
            colour.ToneRowFromBgr(bgr.data(), b.data());
            EXPECT_EQ(a, b) << static_cast<int>(mode.kind) << " row " << row;
            native.ToneRow(PixelForm::Bits1, bits.data(), colours, a.data());
            colour.ToneRowFromBgr(bitBgr.data(), b.data());
            EXPECT_EQ(a, b) << static_cast<int>(mode.kind) << " bits row " << row;
        }
    }
}

TEST(ModePreviewTest, ThresholdIsTheThresholdPassAndLayersShowTheirShades) {
    PreviewRaster picture(40, 7);
    std::mt19937 random(3);
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) picture.SetPixel(x, y, random() & 0xFFFFFF);
    PreviewRaster expected, preview;
    ThresholdPass(picture, expected, 90, true);
    MaskMode threshold;
    threshold.threshold = 90;
    threshold.invert = true;
    ModePreview(picture, threshold, preview);
    ASSERT_EQ(preview.Height(), expected.Height());
    for (int32_t y = 0; y < picture.Height(); ++y)
        EXPECT_EQ(0, std::memcmp(preview.Row(y), expected.Row(y), 3 * 40));

    // Levels: each pixel the shade of its band; in place as well.
    const MaskMode levels = Levels(8);
    const auto tones = Tones(picture, levels);
    const auto shades = ModeToneColours(levels);
    ModePreview(picture, levels, preview);
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x)
            EXPECT_EQ(preview.Pixel(x, y), shades[tones[y * 40 + x]]);
    PreviewRaster inPlace = picture.Clone();
    ModePreview(inPlace, levels, inPlace);
    for (int32_t y = 0; y < picture.Height(); ++y)
        EXPECT_EQ(0, std::memcmp(inPlace.Row(y), preview.Row(y), 3 * 40));
}

TEST(ModeKernelTest, BadModesAreRefused) {
    MaskMode empty;
    empty.kind = MaskModeKind::ColourLayers;
    std::vector<int32_t> tooMany(256);
    for (int32_t i = 0; i < 256; ++i) tooMany[static_cast<size_t>(i)] = i + 1;
    for (const MaskMode& mode :
         {Bayer(3), Bayer(32), Levels(1), Levels(257), empty, LevelsAt({0, 10}),
          LevelsAt({10, 256}), LevelsAt({20, 10}), LevelsAt({10, 10}), LevelsAt(tooMany)}) {
        EXPECT_FALSE(MaskModeProblem(mode).empty());
        EXPECT_THROW(ModeKernel(mode, 4), std::invalid_argument);
    }
    EXPECT_TRUE(MaskModeProblem(Levels(256)).empty());
    tooMany.pop_back();
    EXPECT_TRUE(MaskModeProblem(LevelsAt(tooMany)).empty());
}

TEST(BrightnessRowTest, EveryPathAgrees) {
    std::mt19937 random(7);
    for (int32_t width : {0, 1, 15, 16, 17, 31, 32, 33, 95, 200}) {
        std::vector<uint8_t> bgr(3 * width + 1);
        for (uint8_t& byte : bgr) byte = static_cast<uint8_t>(random());
        if (width > 2) bgr[0] = bgr[1] = bgr[2] = 255;  // the largest sum, 765
        std::vector<uint8_t> expected(width + 1), got(width + 1);
        for (int32_t x = 0; x < width; ++x)
            expected[x] = static_cast<uint8_t>((bgr[3 * x] + bgr[3 * x + 1] + bgr[3 * x + 2]) / 3);
        for (int path : {0, 1, 2}) {
            BgrBrightnessRowEveryPath(bgr.data(), got.data(), width, path);
            EXPECT_EQ(got, expected) << "width " << width << " path " << path;
        }
    }
}

TEST(RowKernelsTest, DitherAndSpreadAgreeOnEveryPath) {
    std::mt19937 random(9);
    uint8_t limits[32];
    for (uint8_t& limit : limits) limit = static_cast<uint8_t>(random() % 255);
    for (int32_t width : {0, 1, 15, 16, 17, 31, 32, 33, 64, 95, 200}) {
        std::vector<uint8_t> bgr(3 * width + 1);
        for (uint8_t& byte : bgr) byte = static_cast<uint8_t>(random());
        for (const auto& [up, down, invert] :
             {std::tuple{0, 0, false}, std::tuple{40, 0, true}, std::tuple{0, 128, false},
              std::tuple{127, 0, false}}) {
            OrderedDitherRow rule;
            rule.up = static_cast<uint8_t>(up);
            rule.down = static_cast<uint8_t>(down);
            rule.invert = invert;
            rule.limits = limits;
            std::vector<uint8_t> expectedCells(width + 1), expectedPreview(3 * width + 1);
            for (int32_t x = 0; x < width; ++x) {
                const int v = (bgr[3 * x] + bgr[3 * x + 1] + bgr[3 * x + 2]) / 3;
                const bool black = (std::clamp(v + up - down, 0, 255) <= limits[x % 32]) != invert;
                expectedCells[x] = black;
                for (int k = 0; k < 3; ++k) expectedPreview[3 * x + k] = black ? 0 : 255;
            }
            for (int path : {0, 1, 2}) {
                std::vector<uint8_t> cells(width + 1), preview(3 * width + 1),
                    spread(3 * width + 1);
                OrderedDitherEveryPath(bgr.data(), cells.data(), nullptr, width, rule, path);
                OrderedDitherEveryPath(bgr.data(), nullptr, preview.data(), width, rule, path);
                SpreadCellsEveryPath(expectedCells.data(), spread.data(), width, path);
                EXPECT_EQ(cells, expectedCells) << "width " << width << " path " << path;
                EXPECT_EQ(preview, expectedPreview) << "width " << width << " path " << path;
                EXPECT_EQ(spread, expectedPreview) << "width " << width << " path " << path;
                // In place, as the converter turns its picture.
                std::vector<uint8_t> inPlace = bgr;
                OrderedDitherEveryPath(inPlace.data(), nullptr, inPlace.data(), width, rule, path);
                inPlace.back() = expectedPreview.back();
                EXPECT_EQ(inPlace, expectedPreview) << "width " << width << " path " << path;
            }
        }
    }
}

}  // namespace
}  // namespace pixoran
