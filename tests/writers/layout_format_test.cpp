// The layout settings and the small files of each format, byte for byte. The
// expected bytes are written out record by record from the format
// descriptions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/writers/cif_format.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/gdsii_format.h"
#include "pixoran/writers/layout_settings.h"
#include "pixoran/writers/oasis_format.h"
#include "test_util.h"

namespace pixoran {
namespace {

// Bytes from hex digits; blanks and "|" (record borders) are skipped.
std::string Bytes(const std::string& hex) {
    // A digit waits in half until its partner comes; -1 means none is waiting. In "4c", 4 is held,
    // then 4 * 16 + 12 gives 0x4c. Skipped characters leave half alone, so a border may even split
    // a pair. Digits must be lower case and even in number: capitals are skipped like blanks, and
    // a last odd digit adds no byte.
    std::string out;
    int half = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        if (half < 0) {
            half = v;
        } else {
            out += static_cast<char>(half * 16 + v);
            half = -1;
        }
    }
    return out;
}

// The fixed timestamp keeps the date fields of a GDSII header the same from run to run, which the
// byte comparisons need. Pixels are square here; tests with unequal edges or an offset fill in
// their own LayoutSettings.
LayoutPlan Plan(LayoutFormat format, int64_t pixelNm, int32_t width, int32_t height,
                Anchor anchor = Anchor::BottomLeft) {
    LayoutSettings settings;
    settings.format = format;
    settings.pixelNmX = settings.pixelNmY = pixelNm;
    settings.anchor = anchor;
    settings.timestamp = 1700000000;  // 2023-11-14 22:13:20 UTC
    return PlanLayout(settings, width, height, 1);
}

// --- Settings -------------------------------------------------------------------------------

TEST(LayoutSettingsTest, FormatFollowsTheExtensionInAnyCase) {
    // The last four cases have no usable extension: an unknown one, a name without a dot, a name
    // that is nothing but the dot and the letters, and a dot that belongs to the folder.
    const struct {
        const char* name;
        std::optional<LayoutFormat> format;
    } cases[] = {
        {"a.cif", LayoutFormat::Cif},
        {"dir.x/A.CIF", LayoutFormat::Cif},
        {"a.gds", LayoutFormat::Gdsii},
        {"a.GDS2", LayoutFormat::Gdsii},
        {"a.gdsii", LayoutFormat::Gdsii},
        {"a.oas", LayoutFormat::Oasis},
        {"a.Oasis", LayoutFormat::Oasis},
        {"a.txt", std::nullopt},
        {"gds", std::nullopt},
        {".gds", std::nullopt},
        {"folder.gds/name", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFromFileName(c.name), c.format) << c.name;
}

// A run of unusable characters becomes one underscore, and none is left at either end: in "chip
// logo (final)" the blank and bracket give one underscore and the closing bracket gives none. If
// nothing remains, the name is TOP. The last case is cut at 32 characters, the 26 letters and
// 012345. Each result must also pass IsValidCellName, so that a derived name is not refused later
// by PlanLayout.
TEST(LayoutSettingsTest, CellNameFromThePictureName) {
    const struct {
        const char* file;
        const char* cell;
    } cases[] = {
        {"/pictures/logo.png", "logo"},
        {"chip logo (final).bmp", "chip_logo_final"},
        {"Ünïcode.gif", "n_code"},  // bytes outside ASCII separate like blanks
        {"___.png", "TOP"},
        {"", "TOP"},
        {"a$b?c.tif", "a$b?c"},
        {"abcdefghijklmnopqrstuvwxyz0123456789.png", "abcdefghijklmnopqrstuvwxyz012345"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CellNameFromFileName(c.file), c.cell) << c.file;
        EXPECT_TRUE(IsValidCellName(CellNameFromFileName(c.file))) << c.file;
    }
}

// The picture is 3 x 100 = 300 nm wide and 2 x 100 = 200 nm high. The origin is where its bottom
// left corner lands, so Center gives (-150, -100) and TopRight gives (-300, -200).
TEST(LayoutSettingsTest, AnchorLandsOnTheOriginRoundedDown) {
    const struct {
        Anchor anchor;
        int64_t x, y;
    } cases[] = {
        {Anchor::BottomLeft, 0, 0}, {Anchor::Bottom, -150, 0},    {Anchor::BottomRight, -300, 0},
        {Anchor::Left, 0, -100},    {Anchor::Center, -150, -100}, {Anchor::Right, -300, -100},
        {Anchor::TopLeft, 0, -200}, {Anchor::Top, -150, -200},    {Anchor::TopRight, -300, -200},
    };
    for (const auto& c : cases) {
        const LayoutPlan plan = Plan(LayoutFormat::Gdsii, 100, 3, 2, c.anchor);
        EXPECT_EQ(plan.originX, c.x);
        EXPECT_EQ(plan.originY, c.y);
    }
    // A centre between two database units: 3 × 1 nm → 1.5 → 1.
    EXPECT_EQ(Plan(LayoutFormat::Oasis, 1, 3, 3, Anchor::Center).originX, -1);
    // In CIF units (10 nm): 3 × 10 nm → 1.5 units → 1.
    EXPECT_EQ(Plan(LayoutFormat::Cif, 10, 3, 3, Anchor::Center).originX, -1);
    // The offset moves the anchor point, and the picture's extent is then taken off: 4 x 20 = 80
    // in x and 5 x 30 = 150 in y. Unequal edges would show a mix-up of the two axes.
    LayoutSettings moved;
    moved.format = LayoutFormat::Gdsii;
    moved.pixelNmX = 20;
    moved.pixelNmY = 30;
    moved.anchor = Anchor::TopRight;
    moved.offsetNmX = -1000;
    moved.offsetNmY = 2000;
    const LayoutPlan plan = PlanLayout(moved, 4, 5, 1);
    EXPECT_EQ(plan.originX, -1000 - 80);
    EXPECT_EQ(plan.originY, 2000 - 150);
    EXPECT_EQ(plan.edgeX, 20);
    EXPECT_EQ(plan.edgeY, 30);
}

// Gives the message of the refusal, or an empty string when the plan is accepted. An exception of
// another type passes through and fails the test.
std::string PlanError(const LayoutSettings& settings, int32_t width, int32_t height) {
    try {
        PlanLayout(settings, width, height, 1);
    } catch (const EExportError& e) {
        return e.what();
    }
    return "";
}

TEST(LayoutSettingsTest, RefusesWhatTheFormatCannotHold) {
    LayoutSettings gds;
    gds.format = LayoutFormat::Gdsii;
    // At 1 mm a pixel, 2147 pixels reach 2147000000 nm and still fit a signed 32-bit coordinate,
    // while 2148 pixels reach 2148000000 and do not.
    gds.pixelNmX = gds.pixelNmY = 1000000;
    EXPECT_EQ(PlanError(gds, 2148, 1),
              "The picture of 2148 x 1 pixels is too large for GDSII at a pixel size of 1000000 "
              "nm: a coordinate reaches 2148000000 nm, beyond the limit of 2147483647");
    EXPECT_EQ(PlanError(gds, 2147, 1), "");
    // Centred, the corners stay in range but the extent does not.
    gds.anchor = Anchor::Center;
    // The corners lie at about -1074000000 and 1074000000, each within range, but the width of
    // 2148000000 is refused all the same.
    EXPECT_NE(PlanError(gds, 2148, 1), "");
    // The lower limit: 1000 pixels of 1000 nm put the left side 1000000 nm below the offset, at
    // -2148483000, which is under -2147483648.
    gds.anchor = Anchor::TopRight;
    gds.pixelNmX = gds.pixelNmY = 1000;
    gds.offsetNmX = -2147483000;
    EXPECT_EQ(PlanError(gds, 1000, 1),
              "The picture of 1000 x 1 pixels is too large for GDSII at a pixel size of 1000 nm: "
              "a coordinate reaches -2148483000 nm, beyond the limit of -2147483648");

    // The format is left at its default, which is CIF, as the messages below show. Each value is
    // put right before the next is spoiled, so that one message at a time is tested.
    LayoutSettings cif;
    cif.pixelNmX = 105;
    cif.pixelNmY = 100;
    EXPECT_EQ(PlanError(cif, 1, 1),
              "CIF counts in units of 10 nm and cannot hold a pixel size of 105 x 100 nm exactly; "
              "GDSII and OASIS (1 nm) can");
    cif.pixelNmX = 100;
    cif.offsetNmX = 5;
    EXPECT_EQ(PlanError(cif, 1, 1),
              "CIF counts in units of 10 nm and cannot hold an offset of 5,0 nm exactly; GDSII "
              "and OASIS (1 nm) can");
    cif.offsetNmX = 0;
    cif.layers[0].cifName = "l1";
    EXPECT_EQ(PlanError(cif, 1, 1),
              "\"l1\" is no CIF layer name: 1 to 4 capital letters and digits, such as L1");

    LayoutSettings oasis;
    oasis.format = LayoutFormat::Oasis;
    // One past the largest number allowed. It is set back to 0 below so that the cell name is the
    // sole reason for the second refusal.
    oasis.layers[0].datatype = 32768;
    EXPECT_EQ(PlanError(oasis, 1, 1), "Layer and datatype must be from 0 to 32767");
    oasis.layers[0].datatype = 0;
    oasis.cellName = "my cell";
    EXPECT_EQ(PlanError(oasis, 1, 1),
              "\"my cell\" is no cell name: 1 to 32 letters, digits, _, ? and $");
}

TEST(LayoutSettingsTest, SourceDateEpochGivesTheDateInUtc) {
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    // No timestamp is set in these settings, so the date comes from the environment variable. The
    // expected fields are in UTC and must not depend on the time zone of the machine.
    LayoutSettings gds;
    gds.format = LayoutFormat::Gdsii;
    const LayoutPlan plan = PlanLayout(gds, 1, 1, 1);
    EXPECT_EQ(plan.date.year, 2023);
    EXPECT_EQ(plan.date.month, 11);
    EXPECT_EQ(plan.date.day, 14);
    EXPECT_EQ(plan.date.hour, 22);
    EXPECT_EQ(plan.date.minute, 13);
    EXPECT_EQ(plan.date.second, 20);
    ::setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
    // A value that is not a number is an error and does not fall back to the current time. The
    // variable is removed afterwards because the environment is shared by the tests that run later
    // in this process.
    EXPECT_THROW(PlanLayout(gds, 1, 1, 1), EExportError);
    ::unsetenv("SOURCE_DATE_EPOCH");
}

TEST(LayoutSettingsTest, VertexLimitsPerFormat) {
    // GDSII takes 8190 points from the caller, and the writer adds the first point again to close
    // the polygon, which makes 8191.
    EXPECT_EQ(MaxPolygonPoints(LayoutFormat::Gdsii), 8190);
    EXPECT_EQ(LargestNodeBudget(LayoutFormat::Gdsii), 8191);
    EXPECT_EQ(MaxPolygonPoints(LayoutFormat::Oasis), 0);
    EXPECT_EQ(LargestNodeBudget(LayoutFormat::Oasis), 30000);
    // A budget above the format's largest is lowered to it, 30000 to 8191 for GDSII; a smaller one
    // such as 600 is kept.
    EXPECT_EQ(NodeBudgetFor(LayoutFormat::Gdsii, 30000), 8191);
    EXPECT_EQ(NodeBudgetFor(LayoutFormat::Gdsii, 600), 600);
    EXPECT_EQ(NodeBudgetFor(LayoutFormat::Cif, 30000), 30000);
}

// --- CIF ------------------------------------------------------------------------------------

TEST(CifLayoutTest, NanometrePixelsPlacementAndLayerName) {
    // With 100 nm pixels the edge is 10 CIF units and the picture is 30 x 20 units, hence the
    // origin (-15, -10). The run {0, 1} in row 1 has its centre at x = -15 + 5 = -10 and y = -10 +
    // 10 + 5 = 5, which gives "B 10 10 -10 5".
    LayoutSettings settings;
    settings.pixelNmX = settings.pixelNmY = 100;
    settings.anchor = Anchor::Center;
    settings.layers[0].cifName = "CM";
    const LayoutPlan plan = PlanLayout(settings, 3, 2, 1);
    StringSink sink;
    CifWriter writer(sink);
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    const RowRun runs[] = {{0, 1}, {2, 3}};
    writer.WriteRowRuns(1, runs, 2);
    const GridPoint points[] = {{0, 0}, {3, 0}, {3, 1}, {0, 1}, {0, 0}};
    // The count is 4 although the array repeats the first point as a fifth; the P command lists
    // four points and leaves the closing edge implied.
    writer.WritePolygon(points, 4);
    writer.Finish();
    // E = 10 units, origin (-15, -10).
    EXPECT_EQ(sink.text,
              "(CIF written by Lithra Bitmap Import);\r\n(1 CIF unit = 0.01 micron);\r\n"
              "(Each pixel is converted to an area of 0.1 x 0.1 microns);\r\n"
              "L CM;B 10 10 -10 5;\r\nB 10 10 10 5;\r\nP -15 -10 15 -10 15 0 -15 0;\r\nE\r\n");
}

TEST(CifLayoutTest, BoxesOnHalfUnitsBecomePolygons) {
    LayoutSettings settings;
    settings.pixelNmX = 10;  // 1 CIF unit: an odd run has its centre on a half unit
    settings.pixelNmY = 20;
    const LayoutPlan plan = PlanLayout(settings, 4, 4, 1);
    StringSink sink;
    CifWriter writer(sink);
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    // A CIF box is given by its centre in whole units. The run {0, 1} is 1 unit wide with its
    // centre at 0.5, so it has to become a polygon; {1, 3} is 2 wide with its centre at 2 and
    // stays a box.
    const RowRun runs[] = {{0, 1}, {1, 3}};
    writer.WriteRowRuns(0, runs, 2);
    // The corners are given right side first. The writer puts them in order: x from 2 to 3 and, at
    // 2 units a pixel, y from 0 to 4.
    writer.WriteBox(3, 0, 2, 2);
    writer.Finish();
    EXPECT_NE(
        sink.text.find("(Each pixel is converted to an area of 0.01 x 0.02 microns);\r\n"
                       "L L1;P 0 0 1 0 1 2 0 2;\r\nB 2 2 2 1;\r\nP 2 0 3 0 3 4 2 4;\r\nE\r\n"),
        std::string::npos)
        << sink.text;
}

// --- GDSII ----------------------------------------------------------------------------------

TEST(GdsWriterTest, OneBoxByteForByte) {
    // The plan is changed before WriteHeader, since the writer takes the cell name and the layer
    // numbers from the plan it is given there.
    LayoutPlan plan = Plan(LayoutFormat::Gdsii, 1000, 1, 1);
    plan.layers[0].layer = 63;
    plan.cellName = "LOGO";
    StringSink sink;
    GdsWriter writer(sink);
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    // The corners are given in reverse, yet the XY record must start at (0, 0) and run
    // counterclockwise.
    writer.WriteBox(1, 1, 0, 0);
    writer.Finish();
    // Six two-byte numbers, 0x07e7 = 2023 down to 0x14 = 20 seconds. BGNLIB and BGNSTR hold the
    // date twice, so each is 4 + 2 x 12 = 28 = 0x1c bytes long, the length counting its own
    // four-byte record head.
    const std::string date = "07e7 000b 000e 0016 000d 0014";  // 2023-11-14 22:13:20
    EXPECT_EQ(sink.text, Bytes("0006 0002 0258 |"              // HEADER 600
                               "001c 0102" +
                               date + date +
                               "|"                      // BGNLIB
                               "0008 0206 4c49 4200 |"  // LIBNAME "LIB"
                               "0014 0305 3e41 8937 4bc6 a7f0 3944 b82f a09b 5a54 |"  // UNITS
                               "001c 0502" +
                               date + date +
                               "|"                                              // BGNSTR
                               "0008 0606 4c4f 474f |"                          // STRNAME "LOGO"
                               "0004 0800 | 0006 0d02 003f | 0006 0e02 0000 |"  // BOUNDARY 63/0
                               "002c 1003 00000000 00000000 000003e8 00000000"  // XY
                               "000003e8 000003e8 00000000 000003e8 00000000 00000000 |"
                               "0004 1100 | 0004 0700 | 0004 0400"));  // ENDEL ENDSTR ENDLIB
}

TEST(GdsWriterTest, PolygonsAreClosedAndNamesPaddedToEvenLength) {
    LayoutPlan plan = Plan(LayoutFormat::Gdsii, 1, 3, 3, Anchor::Center);
    plan.cellName = "ABC";
    StringSink sink;
    GdsWriter writer(sink);
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    // Six points go in and seven come out, so the XY record is 4 + 7 x 8 = 60 = 0x3c bytes long.
    // The centre of 3 nm rounds to 1, which moves each coordinate down by 1.
    const GridPoint points[] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    writer.WritePolygon(points, 6);
    writer.Finish();
    EXPECT_NE(sink.text.find(Bytes("0008 0606 4142 4300")), std::string::npos);  // "ABC" + NUL
    // Origin (-1, -1); seven points, the first repeated.
    EXPECT_NE(sink.text.find(Bytes("003c 1003 ffffffff ffffffff 00000001 ffffffff 00000001 00000000"
                                   "00000000 00000000 00000000 00000001 ffffffff 00000001"
                                   "ffffffff ffffffff 0004 1100")),
              std::string::npos);
    // One more than the 8190 points that MaxPolygonPoints allows for GDSII.
    std::vector<GridPoint> tooMany(8191, GridPoint{0, 0});
    EXPECT_THROW(writer.WritePolygon(tooMany.data(), 8191), EExportError);
}

TEST(GdsWriterTest, PolygonsKeepOnlyTheirCorners) {
    // The polygon tracer's seam point (0, 1) on the left side and a repeated
    // corner are no corners: five points are written, the first repeated.
    const LayoutPlan plan = Plan(LayoutFormat::Gdsii, 1, 3, 3, Anchor::Center);
    StringSink sink;
    GdsWriter writer(sink);
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    // Six points reduce to four corners; with the closing point the record is 4 + 5 x 8 = 44 =
    // 0x2c bytes long.
    const GridPoint points[] = {{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}};
    writer.WritePolygon(points, 6);
    writer.Finish();
    EXPECT_NE(sink.text.find(Bytes("002c 1003 ffffffff ffffffff 00000001 ffffffff 00000001 00000001"
                                   "ffffffff 00000001 ffffffff ffffffff 0004 1100")),
              std::string::npos);
}

// --- OASIS ----------------------------------------------------------------------------------

// The END record of a file whose CELLNAME stands at offset 22, and the CRC of
// everything before the signature.
std::string WithEnd(std::string body) {
    // Offset 22 is 0x16: 13 bytes of magic text and 9 bytes of START come before CELLNAME. The
    // other five tables have offset 0, being absent.
    body += Bytes("02 0116 0100 0100 0100 0100 0100");  // END, table offsets
    // An END record is exactly 256 bytes: these 13, 2 for the padding length, the padding, 1 for
    // the checksum scheme and 4 for the checksum. That leaves 236 of padding, and its length,
    // being over 127, takes two bytes: ec 01.
    const size_t pad = 256 - 13 - 2 - 1 - 4;
    body += static_cast<char>(0x80 | (pad & 0x7f));
    body += static_cast<char>(pad >> 7);
    body += std::string(pad, '\0');
    body += '\x01';  // CRC32
    // The scheme byte is part of what the checksum covers, so it must be appended before this. The
    // four checksum bytes follow, lowest first.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int i = 0; i < 4; ++i) body += static_cast<char>((crc >> (8 * i)) & 0xff);
    return body;
}

// Runs the caller's records between SelectLayer and Finish. One pixel is 1000 units, so grid
// coordinates show up in thousands. Level 0 leaves the records uncompressed, so they can be
// compared directly.
std::string OasisFile(const std::function<void(OasisWriter&)>& records, int level = 0) {
    const LayoutPlan plan = Plan(LayoutFormat::Oasis, 1000, 8, 8);
    StringSink sink;
    OasisWriter writer(sink, level);
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    records(writer);
    writer.Finish();
    return sink.text;
}

// XYRELATIVE must stay the last byte here: the compression test steps back by one byte from the
// end to find where the block starts.
const std::string kOasisHead =
    "%SEMI-OASIS\r\n" + Bytes(
                            "01 03312e30 00e807 01 |"  // START "1.0", 1000/um, offsets in END
                            "03 03544f50 | 0d00 |"     // CELLNAME "TOP", CELL 0
                            "10");                     // XYRELATIVE

TEST(OasisWriterTest, EmptyCellAndOneSquare) {
    // XYRELATIVE is written even for an empty cell, whereas selecting a layer writes nothing until
    // a shape follows.
    EXPECT_EQ(OasisFile([](OasisWriter&) {}), WithEnd(kOasisHead));
    const std::string file = OasisFile([](OasisWriter& w) { w.WriteBox(0, 0, 1, 1); });
    // RECTANGLE: square, width, datatype, layer; at the modal (0, 0).
    EXPECT_EQ(file, WithEnd(kOasisHead + Bytes("14 c3 01 00 e807")));
}

TEST(OasisWriterTest, ModalVariablesAndRepetitions) {
    // The second byte of a RECTANGLE says which fields follow, from the high bit: square, width,
    // height, x, y, repetition, datatype, layer. Thus c7 is a square with width, repetition,
    // datatype and layer, and the absent fields keep their modal values. Repetition counts are
    // stored less 2.
    const struct {
        const char* name;
        std::function<void(OasisWriter&)> records;
        const char* bytes;
    } cases[] = {
        {"boxes along a row, regular: type 2",
         [](OasisWriter& w) {
             const RowRun runs[] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
             w.WriteRowRuns(0, runs, 4);
         },
         "14 c7 01 00 e807 | 02 02 d00f"},
        {"irregular spacing: runs of one size gathered over rows (type 11)",
         [](OasisWriter& w) {
             // The fourth run is wider than the others and gets its own record after the squares.
             // Its x + 6000 is measured from the first square at (1000, 0), not from the last
             // copy, since a repetition does not move the modal position.
             const RowRun runs[] = {{0, 1}, {2, 3}, {5, 6}, {7, 9}};
             w.WriteRowRuns(1, runs, 4);
             const RowRun below[] = {{1, 2}};
             w.WriteRowRuns(0, below, 1);
         },
         // Four squares from the lowest: (1, 0), then grid 1000 g-deltas
         // north-west 1, east 2, east 3.
         "14 d7 01 00 e807 d00f | 0b 02 e807 1a 20 30 |"
         "14 58 d00f e05d d00f"},  // 2000 wide, modal height, at x + 6000, y + 1000
        {"a row repeated below: type 1 matrix",
         [](OasisWriter& w) {
             // Rows arrive from the top down, but the record is placed at the lowest one, (1000,
             // 2000), with positive steps of 2000 in x and 1000 in y.
             const RowRun runs[] = {{1, 2}, {3, 4}};
             w.WriteRowRuns(3, runs, 2);
             w.WriteRowRuns(2, runs, 2);
         },
         "14 df 01 00 e807 d00f a01f | 01 00 00 d00f e807"},  // at (1000, 2000)
        {"one run repeated: type 3 column, then modal size",
         [](OasisWriter& w) {
             const RowRun runs[] = {{0, 2}};
             w.WriteRowRuns(1, runs, 1);
             w.WriteRowRuns(0, runs, 1);
             // This box has the size of the two before it but does not join their column. Its
             // record carries just x and y, the rest being modal.
             const RowRun other[] = {{4, 6}};
             w.WriteRowRuns(5, other, 1);
         },
         "14 67 01 00 d00f e807 | 03 00 e807 |"  // 2000 x 1000 column of two
         "14 18 c03e 904e"},                     // same size, x + 4000, y + 5000
        {"polygon mode boxes of one size share one record",
         [](OasisWriter& w) {
             w.WriteBox(0, 0, 1, 1);
             w.WriteBox(2, 0, 3, 1);
             w.WriteBox(1, 1, 2, 2);
         },
         "14 c7 01 00 e807 | 0b 01 e807 20 1a"},  // east 2, then north-west 1
        {"copies on a regular grid: type 1 matrix, whatever the order met",
         [](OasisWriter& w) {
             // The boxes come in neither x nor y order, so the matrix has to be found from sorted
             // positions rather than from the order of the calls.
             for (int32_t y : {4, 0, 2})
                 for (int32_t x : {3, 0}) w.WriteBox(x, y, x + 1, y + 1);
         },
         "14 c7 01 00 e807 | 01 00 01 b817 d00f"},  // 2 x 3, steps 3000 and 2000
        {"polygon: seam point dropped, type 0; its copy is a row repetition",
         [](OasisWriter& w) {
             // With (0, 1) dropped, six corners remain, and type 0 stores 6 - 2 = 4 deltas. The
             // second polygon is the same outline moved by 3 pixels, so it costs a repetition of
             // three bytes more than its type, not a new record.
             const GridPoint a[] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}};
             w.WritePolygon(a, 7);
             const GridPoint b[] = {{3, 0}, {5, 0}, {5, 1}, {4, 1}, {4, 2}, {3, 2}, {3, 1}};
             w.WritePolygon(b, 7);
         },
         "15 27 01 00 | 00 04 a01f d00f d10f d00f |"  // P R D L, type 0 list
         "02 00 b817"},                               // two, 3000 apart
        {"a polygon that is a rectangle is written as one",
         [](OasisWriter& w) {
             const GridPoint a[] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}};  // seam repeat
             w.WritePolygon(a, 5);
         },
         "14 63 01 00 d00f e807"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OasisFile(c.records), WithEnd(kOasisHead + Bytes(c.bytes))) << c.name;
}

TEST(OasisWriterTest, LayerChangeWritesTheNewNumbers) {
    LayoutPlan plan = Plan(LayoutFormat::Oasis, 1000, 8, 8);
    // The second square has the size and position of the first, so 83 (square, datatype, layer) is
    // enough; layer 63 is 3f. Shapes held back for gathering must be written before the layer
    // changes, or they would land on the new one.
    plan.layers = {LayoutLayer{"L1", 1, 0}, LayoutLayer{"L2", 63, 5}};
    StringSink sink;
    OasisWriter writer(sink, 0);
    writer.WriteHeader(plan);
    writer.SelectLayer(0);
    writer.WriteBox(0, 0, 1, 1);
    writer.SelectLayer(1);
    writer.WriteBox(0, 0, 1, 1);
    writer.Finish();
    EXPECT_EQ(sink.text, WithEnd(kOasisHead + Bytes("14 c3 01 00 e807 | 14 83 3f 05")));
}

TEST(OasisWriterTest, CompressedBlockInflatesToTheRecords) {
    auto rows = [](OasisWriter& w) {
        for (int32_t y = 0; y < 400; ++y) {
            // Starts and widths change with periods 7, 3 and 5, which gives records of many sizes
            // and positions and leaves enough bytes for compression to pay.
            const RowRun runs[] = {{y % 7, y % 7 + 1 + y % 3}, {20 + y % 5, 26}};
            w.WriteRowRuns(y, runs, 2);
        }
    };
    const std::string raw = OasisFile(rows, 0);
    const std::string packed = OasisFile(rows, 6);
    // A block is kept raw unless it shrinks, so without this there would be no CBLOCK to read
    // below. ASSERT stops the test here because the later offsets rest on it.
    ASSERT_LT(packed.size(), raw.size());
    // CBLOCK: id 34, type 0, raw size, packed size, then raw DEFLATE.
    const size_t at = kOasisHead.size() - 1;  // XYRELATIVE goes into the block too
    ASSERT_EQ(packed[at], '\x22');
    ASSERT_EQ(packed[at + 1], '\0');
    size_t p = at + 2;
    // Reads an OASIS unsigned integer at p and moves p past it: seven bits a byte, lowest first,
    // the high bit set while more follow. For e8 07 this is 0x68 + (7 << 7) = 1000. The calls must
    // keep the order of the fields in the file.
    auto unsignedAt = [&]() {
        uint64_t value = 0;
        int shift = 0;
        uint8_t byte;
        do {
            byte = static_cast<uint8_t>(packed[p++]);
            value |= uint64_t{byte & 0x7fu} << shift;
            shift += 7;
        } while (byte & 0x80);
        return value;
    };
    const uint64_t rawSize = unsignedAt();
    const uint64_t packedSize = unsignedAt();
    std::string inflated(rawSize, '\0');
    z_stream zs{};
    // Negative window bits tell zlib to expect raw DEFLATE, with no zlib header or checksum around
    // it.
    ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + p));
    zs.avail_in = static_cast<uInt>(packedSize);
    zs.next_out = reinterpret_cast<Bytef*>(inflated.data());
    zs.avail_out = static_cast<uInt>(rawSize);
    // The output has room for exactly rawSize bytes, so Z_STREAM_END also shows that the stream
    // holds no more than the size stated in the block.
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    inflateEnd(&zs);
    // The block holds exactly the records the uncompressed file has there.
    EXPECT_EQ(inflated, raw.substr(at, rawSize));
    EXPECT_EQ(packed.size() - (p + packedSize), 256u);  // then END
}

TEST(OasisWriterTest, BlocksThatDoNotShrinkStayRaw) {
    // One square: a few bytes that deflate only makes longer.
    EXPECT_EQ(OasisFile([](OasisWriter& w) { w.WriteBox(0, 0, 1, 1); }, 9),
              WithEnd(kOasisHead + Bytes("14 c3 01 00 e807")));
}

}  // namespace
}  // namespace pixoran
