// The views' tool tip: the picture's size in pixels and micrometres, and the
// pixel under the pointer with its brightness and its colour in the preview.
#include "picture_info.h"

#include <QtTest>

#include "app_test_support.h"
#include "pixoran/imaging/threshold.h"

using namespace pixoran;
using namespace pixoran::test;

// Checks three things behind the views' tool tip: the wording, the reading of one pixel and the
// reading of a typed pixel size. The wording runs from data rows, while the other two tests build
// small pictures or pass texts directly. The pixel test makes its preview with the real threshold
// pass, so the colour in the tip is held to the same rule as the preview on screen.
class PictureInfoTest : public QObject {
    Q_OBJECT

  private slots:
    void tellsTheSizeAndThePixel_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("withPixel");
        QTest::addColumn<int>("black");  // -1 unknown, 0 white, 1 black
        QTest::addColumn<QString>("text");
        QTest::newRow("size only") << QSize(320, 200) << 10 << false << -1
                                   << "320 × 200 pixels, 3200 × 2000 µm at 10 µm per pixel";
        QTest::newRow("black pixel")
            << QSize(320, 200) << 1 << true << 1
            << "320 × 200 pixels, 320 × 200 µm at 1 µm per pixel\nPixel 12, 34: brightness 87, "
               "black";
        QTest::newRow("white pixel") << QSize(5, 7) << 3 << true << 0
                                     << "5 × 7 pixels, 15 × 21 µm at 3 µm per pixel\nPixel 12, "
                                        "34: brightness 87, white";
        QTest::newRow("no preview of this picture")
            << QSize(5, 7) << 3 << true << -1
            << "5 × 7 pixels, 15 × 21 µm at 3 µm per pixel\nPixel 12, 34: brightness 87";
        // 2147483647 × 10000 needs 64 bits.
        QTest::newRow("largest")
            << QSize(2147483647, 1) << 10000 << false << -1
            << "2147483647 × 1 pixels, 21474836470000 × 10000 µm at 10000 µm per pixel";
    }

    void tellsTheSizeAndThePixel() {
        QFETCH(QSize, picture);
        QFETCH(int, pixelSize);
        QFETCH(bool, withPixel);
        QFETCH(int, black);
        QFETCH(QString, text);
        std::optional<PixelReading> pixel;
        // Without a pixel the optional stays empty and the text is expected to end after the size.
        // With one, -1 becomes an unknown colour, 0 false and 1 true; the explicit
        // std::optional<bool> gives both branches of the choice one type.
        if (withPixel)
            pixel = PixelReading{QPoint(12, 34), 87,
                                 black < 0 ? std::nullopt : std::optional<bool>(black == 1)};
        QCOMPARE(PictureInfoText(picture, pixelSize, pixel), text);
    }

    void readsThePixelAsTheThresholdDoes() {
        // (10 + 20 + 31) / 3 = 20 with the remainder dropped.
        const PreviewRaster picture = MakePicture(3, 2, [](int32_t x, int32_t y) {
            return x == 2 && y == 1 ? Rgb(10, 20, 31) : Rgb(200, 200, 200);
        });
        PreviewRaster preview;
        // The level is inclusive: brightness 20 at level 20 still counts as black.
        ThresholdPass(picture, preview, 20, false);
        PixelReading reading = ReadPixel(picture, &preview, QPoint(2, 1));
        QCOMPARE(reading.brightness, 20);
        QCOMPARE(reading.black, std::optional<bool>(true));
        // One level lower, 20 lies above 19 and the same pixel turns white. The pass writes into
        // the same preview again, so the reading must follow its new content.
        ThresholdPass(picture, preview, 19, false);
        QCOMPARE(ReadPixel(picture, &preview, QPoint(2, 1)).black, std::optional<bool>(false));
        QCOMPARE(ReadPixel(picture, &preview, QPoint(0, 0)).black, std::optional<bool>(false));
        // A preview of another size belongs to another picture.
        const PreviewRaster other = GreyRamp(4, 2);
        // The point (2, 1) lies inside this 4 × 2 preview too, so only the comparison of sizes can
        // leave the colour unknown.
        QCOMPARE(ReadPixel(picture, &other, QPoint(2, 1)).black, std::nullopt);
        QCOMPARE(ReadPixel(picture, nullptr, QPoint(2, 1)).black, std::nullopt);
    }

    void takesThePixelSizeAsASaveWould() {
        // The second argument is the fallback, returned only for text that is no whole number, as
        // for "1.5" and the empty text below. Numbers out of range are clamped to 1 to 10000
        // instead.
        QCOMPARE(PixelSizeOfText("25", 7), 25);
        // Leading blanks are skipped and $ marks hexadecimal, so $10 is 16.
        QCOMPARE(PixelSizeOfText("  $10", 7), 16);
        QCOMPARE(PixelSizeOfText("0", 7), 1);
        QCOMPARE(PixelSizeOfText("20000", 7), 10000);
        QCOMPARE(PixelSizeOfText("1.5", 7), 7);
        QCOMPARE(PixelSizeOfText("", 7), 7);
    }
};

QTEST_MAIN(PictureInfoTest)
#include "picture_info_test.moc"
