#include "pixoran/writers/cif_format.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace pixoran {
namespace {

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

TEST(CifWriterTest, RowRunsEqualTheirBoxes) {
    const std::string runs = Written(7, [](CifWriter& w) {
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

TEST(CifWriterTest, LargeOutputsReachTheSinkWhole) {
    StringSink sink;
    CifWriter writer(sink);
    writer.WriteHeader(1);
    writer.BeginRow(50);
    for (int32_t i = 0; i < 100000; ++i) writer.WriteRowRun(2 * i, 2 * i + 1);
    writer.WriteEnd();
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 3 + 100000 + 1);
    EXPECT_TRUE(sink.text.ends_with("B 100 100 19999850 50;\r\nE\r\n"));
}

}  // namespace
}  // namespace pixoran
