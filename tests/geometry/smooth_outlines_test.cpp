#include "pixoran/geometry/smooth_outlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pixoran {
namespace {

using Polygon = std::vector<FinePoint>;

class Collector : public GeometrySink {
  public:
    std::vector<Polygon> polygons;
    void WriteBox(int32_t, int32_t, int32_t, int32_t) override { ADD_FAILURE() << "a box"; }
    void WritePolygon(const GridPoint*, int32_t) override { ADD_FAILURE() << "a grid polygon"; }
    void WriteFinePolygon(const FinePoint* points, int32_t count) override {
        polygons.emplace_back(points, points + count);
    }
};

std::string ToString(const std::vector<Polygon>& polygons) {
    std::string text;
    for (const Polygon& p : polygons) {
        for (const FinePoint& q : p) {
            text += '(';
            text += std::to_string(q.x);
            text += ',';
            text += std::to_string(q.y);
            text += ')';
        }
        text += "\n";
    }
    return text;
}

// A field from rows written top row first, as a picture reads.
struct Field {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> values;  // row 0 at the bottom
    uint8_t At(int32_t x, int32_t y) const { return values[static_cast<size_t>(y * width + x)]; }
};

Field FromRows(const std::vector<std::vector<int>>& rows) {
    Field f;
    f.height = static_cast<int32_t>(rows.size());
    f.width = static_cast<int32_t>(rows[0].size());
    for (int32_t y = f.height - 1; y >= 0; --y)
        for (int v : rows[static_cast<size_t>(y)]) f.values.push_back(static_cast<uint8_t>(v));
    return f;
}

// The polygons of each region, written from one tracing of the field.
std::vector<std::vector<Polygon>> Regions(const Field& f, const std::vector<int32_t>& levels,
                                          const std::vector<std::pair<int32_t, int32_t>>& regions,
                                          SmoothOptions options, int32_t maxVertices = 0) {
    SmoothOutlines lines(f.values.data(), f.width, f.height, f.width, levels, options);
    std::vector<std::vector<Polygon>> out;
    for (const auto& [lower, upper] : regions) {
        Collector sink;
        lines.WriteRegion(lower, upper, maxVertices, sink, regions.size() > 1);
        out.push_back(sink.polygons);
    }
    return out;
}

std::vector<Polygon> Region(const Field& f, int32_t level, SmoothOptions options,
                            int32_t maxVertices = 0) {
    return Regions(f, {level}, {{-1, 0}}, options, maxVertices)[0];
}

// Crossings of a ray to the right from (x, y), in half-open form: a polygon
// holds the point when the count over all its edges is odd. Cuts run both
// ways over the same line and so cancel.
bool Holds(const std::vector<Polygon>& polygons, double x, double y) {
    int crossings = 0;
    for (const Polygon& p : polygons)
        for (size_t i = 0; i < p.size(); ++i) {
            const FinePoint a = p[i], b = p[(i + 1) % p.size()];
            const double ay = static_cast<double>(a.y), by = static_cast<double>(b.y);
            if ((ay > y) == (by > y)) continue;
            const double cx =
                static_cast<double>(a.x) + (y - ay) * static_cast<double>(b.x - a.x) / (by - ay);
            if (cx > x) ++crossings;
        }
    return crossings % 2 == 1;
}

// Whether two edges cross at a point inside both (not at an end).
bool CrossProperly(FinePoint p, FinePoint q, FinePoint r, FinePoint s) {
    auto side = [](FinePoint a, FinePoint b, FinePoint c) {
        const __int128 v = static_cast<__int128>(b.x - a.x) * (c.y - a.y) -
                           static_cast<__int128>(b.y - a.y) * (c.x - a.x);
        return (v > 0) - (v < 0);
    };
    return side(p, q, r) * side(p, q, s) < 0 && side(r, s, p) * side(r, s, q) < 0;
}

TEST(SmoothOutlinesTest, BlackAndWhitePixelsGiveTheMiddlesOfTheirEdges) {
    const SmoothOptions options{0.05, 2, 2};  // half pixels are whole units
    struct Case {
        const char* name;
        std::vector<std::vector<int>> rows;
        std::string expected;
    };
    const Case cases[] = {
        // One black pixel: a diamond through the middles of its edges.
        {"pixel", {{255, 255, 255}, {255, 0, 255}, {255, 255, 255}}, "(3,4)(2,3)(3,2)(4,3)\n"},
        // Black to the picture's edge: the region reaches it.
        {"all black", {{0, 0}, {0, 0}}, "(0,4)(0,0)(4,0)(4,4)\n"},
        // Pixels touching at a corner only stay apart.
        {"diagonal",
         {{0, 255}, {255, 0}},
         "(0,4)(0,2)(1,2)(2,3)(2,4)\n(3,2)(2,1)(2,0)(4,0)(4,2)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToString(Region(FromRows(c.rows), 128, options)), c.expected) << c.name;
}

TEST(SmoothOutlinesTest, GreySaddleJoinsWhenTheMeanIsInside) {
    const SmoothOptions options{0.05, 1000, 1000};
    // Dark diagonal pixels; the mean of the four decides.
    EXPECT_EQ(Region(FromRows({{0, 200}, {200, 0}}), 128, options).size(), 1u);
    EXPECT_EQ(Region(FromRows({{0, 255}, {255, 0}}), 128, options).size(), 2u);
}

// A disc 60 pixels across with a hole, cut into pieces of at most 20 points:
// the pieces keep the limit, cover the disc's centres and nothing else.
TEST(SmoothOutlinesTest, PiecesKeepTheLimitAndCoverTheRegion) {
    Field f;
    f.width = f.height = 64;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            const double r = std::hypot(x - 31.5, y - 31.5);
            f.values.push_back(
                static_cast<uint8_t>(r < 10 ? 255 : std::clamp(r * 8.5, 0.0, 255.0)));
        }
    for (const SmoothOptions options :
         {SmoothOptions{0.5, 1000, 1000}, SmoothOptions{0.05, 250, 370}}) {
        const std::vector<Polygon> whole = Region(f, 128, options);
        const std::vector<Polygon> pieces = Region(f, 128, options, 20);
        ASSERT_EQ(whole.size(), 1u);
        ASSERT_GT(whole[0].size(), 20u);
        ASSERT_GT(pieces.size(), 2u);
        for (const Polygon& p : pieces) EXPECT_LE(p.size(), 20u) << ToString({p});
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x)
                EXPECT_EQ(Holds(pieces, (x + 0.5) * static_cast<double>(options.unitsX),
                                (y + 0.5) * static_cast<double>(options.unitsY)),
                          f.At(x, y) < 128)
                    << x << "," << y;
    }
}

TEST(SmoothOutlinesTest, HoleWithAnIslandIsOnePolygonWithACutAndTheIsland) {
    const SmoothOptions options{0.5, 100, 100};
    const Field f = FromRows({{255, 255, 255, 255, 255, 255, 255},
                              {255, 0, 0, 0, 0, 0, 255},
                              {255, 0, 255, 255, 255, 0, 255},
                              {255, 0, 255, 0, 255, 0, 255},
                              {255, 0, 255, 255, 255, 0, 255},
                              {255, 0, 0, 0, 0, 0, 255},
                              {255, 255, 255, 255, 255, 255, 255}});
    const std::vector<Polygon> polygons = Region(f, 128, options);
    ASSERT_EQ(polygons.size(), 2u) << ToString(polygons);
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x)
            EXPECT_EQ(Holds(polygons, (x + 0.5) * 100, (y + 0.5) * 100), f.At(x, y) < 128)
                << x << "," << y;
}

// Random grey fields, levels and grids, whole and in pieces: every pixel
// centre lies in the region exactly when its value says so, and no two edges
// of one region, or of two bands, cross.
TEST(SmoothOutlinesTest, RandomFieldsKeepEveryCentreOnItsSideWithoutCrossingsInWholesAndPieces) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 120; ++trial) {
        Field f;
        f.width = 1 + static_cast<int32_t>(random() % 48);
        f.height = 1 + static_cast<int32_t>(random() % 40);
        const int kind = trial % 3;
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x) {
                int v = static_cast<int>(random() % 256);
                if (kind == 0) v = v < 128 ? 0 : 255;                // black and white
                if (kind == 1) v = (x * 37 + y * 23 + v / 4) % 256;  // smooth-ish
                f.values.push_back(static_cast<uint8_t>(v));
            }
        std::vector<int32_t> levels = {64, 128, 192};
        const double tolerances[] = {0.05, 0.5, 2, 10};
        const SmoothOptions options{tolerances[trial % 4], 1 + static_cast<int64_t>(random() % 300),
                                    1 + static_cast<int64_t>(random() % 300)};
        if (options.unitsX < 4 || options.unitsY < 4) continue;  // crossings need room
        // Every third trial cut into pieces of about 40 points (where a grid
        // line can pass between the points without moving a centre or
        // meeting another edge).
        const int32_t limit =
            trial % 3 == 2 && options.unitsX >= 20 && options.unitsY >= 20 ? 40 : 0;
        std::vector<std::vector<Polygon>> bands;
        try {
            bands = Regions(f, levels, {{-1, 0}, {0, 1}, {1, 2}}, options, limit);
        } catch (const std::exception& e) {
            FAIL() << "trial " << trial << " " << e.what() << " size " << f.width << "x" << f.height
                   << " units " << options.unitsX << "," << options.unitsY << " tol "
                   << options.tolerancePx;
        }
        for (int32_t k = 0; k < 3; ++k) {
            const std::vector<Polygon>& band = bands[static_cast<size_t>(k)];
            for (int32_t y = 0; y < f.height; ++y)
                for (int32_t x = 0; x < f.width; ++x) {
                    const int v = f.At(x, y);
                    const bool expected = v < levels[static_cast<size_t>(k)] &&
                                          (k == 0 || v >= levels[static_cast<size_t>(k - 1)]);
                    ASSERT_EQ(Holds(band, (x + 0.5) * static_cast<double>(options.unitsX),
                                    (y + 0.5) * static_cast<double>(options.unitsY)),
                              expected)
                        << "trial " << trial << " band " << k << " pixel " << x << "," << y << " v "
                        << v << " size " << f.width << "x" << f.height << " units "
                        << options.unitsX << "," << options.unitsY << " tol " << options.tolerancePx
                        << "\n"
                        << ToString(band);
                }
        }
        std::vector<std::pair<FinePoint, FinePoint>> edges;
        std::vector<int> bandOf;
        for (size_t k = 0; k < bands.size(); ++k)
            for (const Polygon& p : bands[k])
                for (size_t i = 0; i < p.size(); ++i) {
                    edges.emplace_back(p[i], p[(i + 1) % p.size()]);
                    bandOf.push_back(static_cast<int>(k));
                }
        for (size_t i = 0; i < edges.size(); ++i)
            for (size_t j = i + 1; j < edges.size(); ++j) {
                ASSERT_FALSE(
                    CrossProperly(edges[i].first, edges[i].second, edges[j].first, edges[j].second))
                    << "trial " << trial << " band " << bandOf[i] << " and " << bandOf[j]
                    << " limit " << limit << " units " << options.unitsX << "," << options.unitsY
                    << ": "
                    << ToString(
                           {{edges[i].first, edges[i].second}, {edges[j].first, edges[j].second}})
                    << ToString(bands[static_cast<size_t>(bandOf[i])]);
            }
    }
}

}  // namespace
}  // namespace pixoran
