// The number and geometry encodings of the GDSII and OASIS writers, case by
// case against the format descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gdsii_encoding.h"
#include "oasis_encoding.h"
#include "outline_points.h"

namespace pixoran {
namespace {

std::string Hex(const uint8_t* begin, const uint8_t* end) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t* p = begin; p != end; ++p) {
        text += kDigits[*p >> 4];
        text += kDigits[*p & 15];
    }
    return text;
}

// --- GDSII reals ----------------------------------------------------------------------------

TEST(GdsRealTest, UnitsConstantsAreTheValuesRounded) {
    uint8_t bytes[8];
    gdsii::EncodeReal(0.001, bytes);
    EXPECT_EQ(Hex(bytes, bytes + 8), Hex(gdsii::kUserUnitReal, gdsii::kUserUnitReal + 8));
    gdsii::EncodeReal(1e-9, bytes);
    EXPECT_EQ(Hex(bytes, bytes + 8), Hex(gdsii::kMetreUnitReal, gdsii::kMetreUnitReal + 8));
    EXPECT_EQ(Hex(gdsii::kUserUnitReal, gdsii::kUserUnitReal + 8), "3e4189374bc6a7f0");
    EXPECT_EQ(Hex(gdsii::kMetreUnitReal, gdsii::kMetreUnitReal + 8), "3944b82fa09b5a54");
}

TEST(GdsRealTest, ExcessSixtyFourBaseSixteen) {
    const struct {
        double value;
        const char* bytes;
    } cases[] = {
        {0.0, "0000000000000000"},      {1.0, "4110000000000000"},  // 1/16 × 16^1
        {0.5, "4080000000000000"},                                  // 8/16 × 16^0
        {-2.5, "c128000000000000"},                                 // sign, 0x28/0x100 × 16^1
        {1000.0, "433e800000000000"},                               // 0x3e8 / 16^3 × 16^3
        {1.0 / 16, "4010000000000000"},
    };
    for (const auto& c : cases) {
        uint8_t bytes[8];
        gdsii::EncodeReal(c.value, bytes);
        EXPECT_EQ(Hex(bytes, bytes + 8), c.bytes) << c.value;
    }
}

// --- OASIS integers and reals ---------------------------------------------------------------

TEST(OasisIntegerTest, UnsignedSevenBitsAByteLowFirst) {
    const struct {
        uint64_t value;
        const char* bytes;
    } cases[] = {
        {0, "00"},     {1, "01"},       {127, "7f"},       {128, "8001"},
        {300, "ac02"}, {16383, "ff7f"}, {16384, "808001"}, {UINT64_MAX, "ffffffffffffffffff01"},
    };
    for (const auto& c : cases) {
        uint8_t bytes[oasis::kMaxIntegerBytes];
        EXPECT_EQ(Hex(bytes, oasis::PutUnsigned(bytes, c.value)), c.bytes) << c.value;
    }
}

TEST(OasisIntegerTest, SignedKeepsTheSignInBitZero) {
    const struct {
        int64_t value;
        const char* bytes;
    } cases[] = {
        {0, "00"},
        {1, "02"},
        {-1, "03"},
        {63, "7e"},
        {64, "8001"},
        {-64, "8101"},
        {1000, "d00f"},
        {-1000, "d10f"},
        {-2147483648LL, "8180808010"},
        {2147483647, "feffffff0f"},
    };
    for (const auto& c : cases) {
        uint8_t bytes[oasis::kMaxIntegerBytes];
        EXPECT_EQ(Hex(bytes, oasis::PutSigned(bytes, c.value)), c.bytes) << c.value;
    }
}

TEST(OasisIntegerTest, WholeRealsAndStrings) {
    uint8_t bytes[32];
    EXPECT_EQ(Hex(bytes, oasis::PutWholeReal(bytes, 1000)), "00e807");  // type 0, 1000
    EXPECT_EQ(Hex(bytes, oasis::PutWholeReal(bytes, -3)), "0103");      // type 1, 3
    EXPECT_EQ(Hex(bytes, oasis::PutString(bytes, "1.0", 3)), "03312e30");
}

// --- Outlines and point lists ---------------------------------------------------------------

std::vector<GridPoint> Simplified(std::vector<GridPoint> points) {
    std::vector<GridPoint> out(points.size());
    out.resize(static_cast<size_t>(
        SimplifyOutline(points.data(), static_cast<int32_t>(points.size()), out.data())));
    return out;
}

TEST(OutlinePointsTest, DropsRepeatsAndStraightThroughPointsAcrossTheSeam) {
    using P = std::vector<GridPoint>;
    // The tracer's seam point: (0, 1) on the left side, between the last
    // corner and the first.
    EXPECT_EQ(Simplified({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}}),
              (P{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    // The first point itself in the middle of the bottom side.
    EXPECT_EQ(Simplified({{1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}),
              (P{{2, 0}, {2, 2}, {0, 2}, {0, 0}}));
    // Repeats, also of the first point at the end, and runs of several.
    EXPECT_EQ(Simplified({{0, 0}, {0, 0}, {1, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 0}}),
              (P{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    // A reversal is no straight run and stays.
    EXPECT_EQ(Simplified({{0, 0}, {3, 0}, {2, 0}, {2, 2}, {0, 2}}),
              (P{{0, 0}, {3, 0}, {2, 0}, {2, 2}, {0, 2}}));
    // A slit to a hole: every point is a corner.
    const P slit = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    EXPECT_EQ(Simplified(slit), slit);
}

std::string PointList(const std::vector<oasis::Point>& points) {
    std::vector<uint8_t> bytes(oasis::PointListRoom(static_cast<int32_t>(points.size())));
    return Hex(bytes.data(), oasis::PutPolygonPointList(bytes.data(), points.data(),
                                                        static_cast<int32_t>(points.size())));
}

TEST(OasisPointListTest, FormsByTheEdges) {
    const struct {
        const char* name;
        std::vector<oasis::Point> points;
        const char* bytes;
    } cases[] = {
        // Type 0: horizontal first, n - 2 = 4 one-dimensional deltas
        // (+2000, +1000, -1000, +1000); the last two edges implied.
        {"L shape, horizontal first",
         {{0, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}, {1000, 2000}, {0, 2000}},
         "0004a01fd00fd10fd00f"},
        // Type 1: vertical first: +2000 up, -3000 left.
        {"rectangle, vertical first", {{3000, 0}, {3000, 2000}, {0, 2000}, {0, 0}}, "0102a01ff12e"},
        // Type 2: a reversal breaks the alternation: 2-deltas east 3, west 1,
        // north 2, west 2 (magnitude << 2 | direction).
        {"reversal", {{0, 0}, {3, 0}, {2, 0}, {2, 2}, {0, 2}}, "02040c06090a"},
        // Type 4: a slanted edge: g-deltas (2, 0) and (-2, 2).
        {"triangle", {{0, 0}, {2, 0}, {0, 2}}, "040209000b04"},
    };
    for (const auto& c : cases) EXPECT_EQ(PointList(c.points), c.bytes) << c.name;
}

// --- Repetitions ----------------------------------------------------------------------------

TEST(OasisRepetitionTest, MatrixRowsAndColumns) {
    uint8_t bytes[64];
    EXPECT_EQ(Hex(bytes, oasis::PutMatrix(bytes, 3, 2, 2000, 1000)), "010100d00fe807");
    EXPECT_EQ(Hex(bytes, oasis::PutRow(bytes, 3, 2000)), "0201d00f");
    EXPECT_EQ(Hex(bytes, oasis::PutColumn(bytes, 2, 100)), "030064");
    const uint64_t spaces[] = {2000, 3000};
    EXPECT_EQ(Hex(bytes, oasis::PutIrregularRow(bytes, spaces, 3)), "0401d00fb817");
    // Type 5: the same spacings on a 1000 grid: 2 and 3.
    EXPECT_EQ(Hex(bytes, oasis::PutGriddedRow(bytes, spaces, 3, 1000)), "0501e8070203");
    // Type 7: the same along y.
    EXPECT_EQ(Hex(bytes, oasis::PutGriddedColumn(bytes, spaces, 3, 1000)), "0701e8070203");
    // Type 11: steps (2000, 0) and (-3000, -1000) on a 1000 grid.
    const int64_t steps[] = {2000, 0, -3000, -1000};
    EXPECT_EQ(Hex(bytes, oasis::PutGriddedDisplacements(bytes, steps, 3, 1000)), "0b01e807200f03");
}

TEST(OasisRepetitionTest, SizesAgreeWithTheBytesWritten) {
    // The writer weighs encodings by these sizes without writing them.
    uint8_t bytes[32];
    for (uint64_t v : {0ull, 1ull, 127ull, 128ull, 16383ull, 16384ull, 1ull << 62, ~0ull})
        EXPECT_EQ(oasis::UnsignedSize(v), static_cast<size_t>(oasis::PutUnsigned(bytes, v) - bytes))
            << v;
    const int64_t values[] = {0, 1, -1, 3, -7, 8, 63, -64, 100000, -(int64_t{1} << 40)};
    for (int64_t dx : values)
        for (int64_t dy : values)
            EXPECT_EQ(oasis::GDeltaSize(dx, dy),
                      static_cast<size_t>(oasis::PutGDelta(bytes, dx, dy) - bytes))
                << dx << ", " << dy;
}

TEST(OasisRepetitionTest, GDeltaFirstFormAlongAxesAndDiagonalsElseSecond) {
    const struct {
        int64_t dx, dy;
        const char* bytes;
    } cases[] = {
        {3, 0, "30"},   {0, 3, "32"},
        {-3, 0, "34"},  {0, -3, "36"},  // E N W S
        {2, 2, "28"},   {-2, 2, "2a"},
        {-2, -2, "2c"}, {2, -2, "2e"},  // NE NW SW SE
        {8, 0, "8001"}, {0, 0, "00"},
        {1, 2, "0504"}, {-3, -1, "0f03"},  // (|x| << 2 | sign << 1 | 1), then y
    };
    for (const auto& c : cases) {
        uint8_t bytes[2 * oasis::kMaxIntegerBytes];
        EXPECT_EQ(Hex(bytes, oasis::PutGDelta(bytes, c.dx, c.dy)), c.bytes) << c.dx << "," << c.dy;
    }
}

}  // namespace
}  // namespace pixoran
