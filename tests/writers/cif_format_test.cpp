/*
 * Checks the CIF text that CifWriter hands to a StringSink, byte for byte in most tests. A header
 * comes first, then box, row run or polygon records, then the end command; the first record shares
 * its line with the layer command. Fixed strings pin down the format, while a long pseudo-random
 * sequence is compared with text built independently in the test. Pixel coordinates become CIF
 * units of 0.01 micron, so a 1 µm pixel has an edge of 100.
 */
#include "pixoran/writers/cif_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace pixoran {
namespace {

// Runs `records` between header and end and returns the whole text. The text is copied while the
// writer still exists, so WriteEnd itself must have passed everything to the sink.
std::string Written(int32_t pixelSizeUm, const std::function<void(CifWriter&)>& records) {
    StringSink sink;
    CifWriter writer(sink);
    writer.WriteHeader(pixelSizeUm);
    records(writer);
    writer.WriteEnd();
    return sink.text;
}

TEST(CifWriterTest, EmptyFileHasTheLayerCommandThenTheEndOnOneLine) {
    EXPECT_EQ(Written(1, [](CifWriter&) {}), test::CifHeader(1) + "L L1;E\r\n");
    EXPECT_EQ(Written(10, [](CifWriter&) {}), test::CifHeader(10) + "L L1;E\r\n");
}

TEST(CifWriterTest, BoxRecordsGiveExtentsAndExactCentres) {
    // The third box spans x 1 to 3 and y 0 to 2 at 1000 units a pixel: extents 2000 by 2000,
    // centre 2000 1000.
    const std::string text = Written(10, [](CifWriter& w) {
        w.WriteBox(0, 0, 1, 1);
        w.WriteBox(1, 1, 0, 0);  // opposite corners in the other order
        w.WriteBox(3, 0, 1, 2);
        EXPECT_EQ(w.PixelEdge(), 1000);
    });
    EXPECT_EQ(
        text,
        test::CifHeader(10) +
            "L L1;B 1000 1000 500 500;\r\nB 1000 1000 500 500;\r\nB 2000 2000 2000 1000;\r\nE\r\n");
}

// Fine boxes (halftone dots) are in CIF units; a box command needs a whole
// centre, so a box whose centre falls on half a unit is written by corners.
TEST(CifWriterTest, FineBoxesAreBoxesWhereTheirCentreIsWhole) {
    // The x centre of the first box is (10 + 40) / 2 = 25. With 41 it would be 25.5, so the second
    // becomes a polygon.
    const std::string text = Written(1, [](CifWriter& w) {
        w.WriteFineBox(10, 20, 40, 60);
        w.WriteFineBox(10, 20, 41, 60);
    });
    EXPECT_EQ(text,
              test::CifHeader(1) + "L L1;B 30 40 25 40;\r\nP 10 20 41 20 41 60 10 60;\r\nE\r\n");
}

TEST(CifWriterTest, RowRunsEqualTheirBoxes) {
    const std::string runs = Written(7, [](CifWriter& w) {
        // BeginRow takes the row's centre in CIF units, not a pixel row: 5 * 700 - 350 = 3150, the
        // middle of the row from y 4 to 5.
        w.BeginRow(5 * 700 - 350);
        w.WriteRowRun(0, 1);
        w.WriteRowRun(3, 9);
    });
    const std::string boxes = Written(7, [](CifWriter& w) {
        w.WriteBox(0, 4, 1, 5);
        w.WriteBox(3, 4, 9, 5);
    });
    EXPECT_EQ(runs, boxes);
}

TEST(CifWriterTest, PolygonsBreakTheLineBeforeEveryFifthPoint) {
    // Point i is (i, 2i), written as 100i 200i, so a lost, repeated or swapped coordinate shows in
    // the text.
    auto polygon = [](int32_t count) {
        std::vector<GridPoint> points;
        for (int32_t i = 0; i < count; ++i) points.push_back({i, 2 * i});
        const std::string text =
            Written(1, [&](CifWriter& w) { w.WritePolygon(points.data(), count); });
        return text.substr(test::CifHeader(1).size());
    };
    EXPECT_EQ(polygon(4), "L L1;P 0 0 100 200 200 400 300 600;\r\nE\r\n");
    EXPECT_EQ(polygon(5), "L L1;P 0 0 100 200 200 400 300 600\r\n 400 800;\r\nE\r\n");
    EXPECT_EQ(polygon(9),
              "L L1;P 0 0 100 200 200 400 300 600\r\n 400 800 500 1000 600 1200 700 1400 800 "
              "1600;\r\nE\r\n");
    EXPECT_EQ(
        polygon(10),
        "L L1;P 0 0 100 200 200 400 300 600\r\n 400 800 500 1000 600 1200 700 1400 800 1600\r\n"
        " 900 1800;\r\nE\r\n");
}

TEST(CifWriterTest, WorkedSixPointPolygon) {
    const GridPoint points[] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const std::string text = Written(1, [&](CifWriter& w) { w.WritePolygon(points, 6); });
    EXPECT_EQ(text,
              test::CifHeader(1) + "L L1;P 0 0 200 0 200 100 100 100\r\n 100 200 0 200;\r\nE\r\n");
}

TEST(CifWriterTest, LargestNumbersStayExact) {
    // 2147 pixels at 10000 um: 2147000000 CIF units, within 32 bits.
    const std::string text = Written(10000, [](CifWriter& w) { w.WriteBox(0, 0, 2147, 2147); });
    EXPECT_NE(text.find("B 2147000000 2147000000 1073500000 1073500000;\r\n"), std::string::npos);
}

// The writer reuses the text of numbers it wrote before (per coordinate, per
// box height and width); every record must still read as if each number were
// formatted afresh: coordinates that share a cache slot, repeat after others,
// or come back after a box; odd edges (half-unit centres) and a negative
// origin.
TEST(CifWriterTest, ReusedNumberTextsEqualFreshFormatting) {
    struct Edges {
        int64_t x, y, originX, originY;
    };
    // An edge of 100 or 10 keeps every centre whole; the odd edges 3 and 7 give half-unit centres
    // whenever the corner sum is odd.
    for (const Edges edges :
         {Edges{100, 100, 0, 0}, Edges{3, 7, -4500, 260}, Edges{10, 10, 0, -10}}) {
        LayoutPlan plan;
        // One CIF unit is 10 nm, so the pixel size in nm is ten times the edge.
        plan.pixelNmX = edges.x * 10;
        plan.pixelNmY = edges.y * 10;
        plan.edgeX = edges.x;
        plan.edgeY = edges.y;
        plan.originX = edges.originX;
        plan.originY = edges.originY;
        plan.layers = {LayoutLayer{}};
        StringSink sink;
        CifWriter writer(sink);
        writer.WriteHeader(plan);
        // The header must be in the sink before its length is taken, or it would be counted among
        // the records compared below.
        writer.Flush();
        const size_t start = sink.text.size();
        std::string expected;
        // Appended piece by piece: GCC 12 misreads " " + std::string as overlapping.
        auto number = [](int64_t value) {
            std::string text(1, ' ');
            text += std::to_string(value);
            return text;
        };
        auto polygon = [&](const std::vector<GridPoint>& points) {
            expected += "P";
            for (size_t i = 0; i < points.size(); ++i) {
                if (i % 5 == 4) expected += "\r\n";
                expected += number(points[i].x * edges.x + edges.originX);
                expected += number(points[i].y * edges.y + edges.originY);
            }
            expected += ";\r\n";
        };
        // The fixed seed repeats the same records on each run, so a failure can be reproduced.
        std::mt19937 random(7);
        auto coordinate = [&] {
            // Few distinct values, many of them 64 apart (one cache slot).
            return static_cast<int32_t>(random() % 4) * 64 + static_cast<int32_t>(random() % 3);
        };
        for (int32_t record = 0; record < 2000; ++record) {
            if (random() % 3 == 0) {
                const int32_t x0 = coordinate(), y0 = coordinate();
                const int32_t x1 = x0 + 1 + static_cast<int32_t>(random() % 130);
                // Coordinates reach at most 3 * 64 + 2 = 194, so adding 200 keeps y1 above y0; the
                // other choice is a box one pixel high.
                const int32_t y1 = random() % 2 ? y0 + 1 : coordinate() + 200;
                writer.WriteBox(x0, y0, x1, y1);
                // Twice the centre, before the origin is added, which keeps the sum in whole
                // numbers. With an edge of 3, a box from x 0 to 1 gives 3, an odd value, so its
                // centre is 1.5 and the record must be a polygon.
                const int64_t cx2 = (int64_t{x0} + x1) * edges.x,
                              cy2 = (int64_t{y0} + y1) * edges.y;
                if ((cx2 | cy2) & 1) {
                    polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
                } else {
                    expected += 'B';
                    expected += number((x1 - x0) * edges.x);
                    expected += number((y1 - y0) * edges.y);
                    expected += number(cx2 / 2 + edges.originX);
                    expected += number(cy2 / 2 + edges.originY);
                    expected += ";\r\n";
                }
                continue;
            }
            // 4 to 15 points, enough for up to two line breaks in one record.
            std::vector<GridPoint> points(4 + random() % 12);
            for (GridPoint& point : points) point = {coordinate(), coordinate()};
            writer.WritePolygon(points.data(), static_cast<int32_t>(points.size()));
            polygon(points);
        }
        writer.Flush();
        ASSERT_EQ(sink.text.substr(start), expected) << "edges " << edges.x << " x " << edges.y;
    }
}

TEST(CifWriterTest, LargeOutputsReachTheSinkWhole) {
    StringSink sink;
    CifWriter writer(sink);
    writer.WriteHeader(1);
    writer.BeginRow(50);
    // Runs of one pixel with gaps of one: the last covers 199998 to 199999, so its centre is
    // 199998.5 * 100 = 19999850.
    for (int32_t i = 0; i < 100000; ++i) writer.WriteRowRun(2 * i, 2 * i + 1);
    writer.WriteEnd();
    // Three header lines, one line per run and the end line; the layer command adds none of its
    // own.
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 3 + 100000 + 1);
    EXPECT_TRUE(sink.text.ends_with("B 100 100 19999850 50;\r\nE\r\n"));
}

}  // namespace
}  // namespace pixoran
