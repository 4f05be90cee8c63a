// The views: the scaling rule, the layout formula, drawing a raster wrapped
// without a copy from the view's top-left corner, and zooming with the mouse.
#include "image_view.h"

#include <QImage>
#include <QWheelEvent>
#include <QtTest>

#include "app_test_support.h"

using namespace pixoran;
using namespace pixoran::test;

namespace {

// Draws the view into an image without showing it. The fill comes first because a new QImage has
// undefined content, which would show through wherever the view paints translucently or not at
// all.
QImage Shot(QWidget& view) {
    QImage shot(view.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    view.render(&shot);
    return shot;
}

// Angles are in Qt's unit, 120 for one notch of an ordinary wheel, so 60 is half a notch.
// sendEvent returns after the view has handled the event, so its zoom can be checked at once.
void CtrlWheel(QWidget& view, QPointF at, int angle) {
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &event);
}

// A checkerboard of single pixels, black at even x + y.
PreviewRaster Checkerboard(int32_t width, int32_t height) {
    return MakePicture(width, height, [](int32_t x, int32_t y) {
        return (x + y) % 2 == 0 ? Rgb(0, 0, 0) : Rgb(255, 255, 255);
    });
}

}  // namespace

// The views have no parent and are never shown: sizes are set with resize, drawing goes into
// images, and input arrives as events sent straight to the widget. The rasters are declared before
// the views that point to them, so they outlive them.
class ImageViewTest : public QObject {
    Q_OBJECT

  private slots:
    // The rule tries the full width first and falls back to the full height when the result would
    // be too high. The other side is scaled in proportion and its fraction cut off.
    void fitsPicturesKeepingTheirShape_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QSize>("drawn");
        // 491 × 40 / 300 = 65.47, cut to 65, which is well under 477.
        QTest::newRow("wide: fitted to the width")
            << QSize(300, 40) << QSize(491, 477) << QSize(491, 65);
        // The full width would need a height of 982, so the height is used: 477 × 100 / 200 =
        // 238.5, cut to 238.
        QTest::newRow("tall: fitted to the height")
            << QSize(100, 200) << QSize(491, 477) << QSize(238, 477);
        QTest::newRow("square: fitted to the height")
            << QSize(50, 50) << QSize(491, 477) << QSize(477, 477);
        QTest::newRow("square in a flat view")
            << QSize(50, 50) << QSize(300, 100) << QSize(100, 100);
        // 200 × 190 at width 300 would be 285 high: fitted to the height, 200 × 100 / 190 = 105.26.
        QTest::newRow("wide overflowing the height")
            << QSize(200, 190) << QSize(300, 100) << QSize(105, 100);
        // The full width of 50 gives a height of 100 and fits; filling the height of 400 would
        // need a width of 200.
        QTest::newRow("tall overflowing the width")
            << QSize(100, 200) << QSize(50, 400) << QSize(50, 100);
        QTest::newRow("small pictures are enlarged")
            << QSize(2, 1) << QSize(491, 477) << QSize(491, 245);
        // Width first gives 491 × 490, too high: then 477 high, 477.0000002 wide.
        QTest::newRow("huge picture, no overflow in the arithmetic")
            << QSize(2000000000, 1999999999) << QSize(491, 477) << QSize(477, 477);
        QTest::newRow("empty picture") << QSize(0, 0) << QSize(491, 477) << QSize(0, 0);
        // A window smaller than its margins can yield a negative view size; the result must then
        // be empty, not negative.
        QTest::newRow("negative view") << QSize(10, 10) << QSize(-7, -6) << QSize(0, 0);
    }

    void fitsPicturesKeepingTheirShape() {
        QFETCH(QSize, picture);
        QFETCH(QSize, view);
        QFETCH(QSize, drawn);
        QCOMPARE(FitPictureSize(picture, view), drawn);
    }

    void drawsFromTheTopLeftCornerInTheRastersColours() {
        // Blue, green, red bytes in the raster; Qt must show red as red.
        const PreviewRaster raster = MakePicture(
            2, 1, [](int32_t x, int32_t) { return x == 0 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); });
        ImageView view(nullptr);
        view.resize(100, 80);
        view.SetPicture(&raster);
        // 2 × 1 at width 100 is 50 high, so the lower 30 rows of the view stay free.
        QCOMPARE(view.PictureRect(), QRect(0, 0, 100, 50));
        QImage shot(view.size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        view.render(&shot);
        QCOMPARE(shot.pixelColor(0, 0), QColor(255, 0, 0));
        // Each picture pixel covers a 50 × 50 square, and this is the last view pixel of the red
        // one: it must not be mixed with the blue beside it.
        QCOMPARE(shot.pixelColor(49, 49), QColor(255, 0, 0));
        QCOMPARE(shot.pixelColor(99, 0), QColor(0, 0, 255));
        // Below the picture only the view's faint sheet shows.
        const QColor below = shot.pixelColor(10, 60);
        QVERIFY2(below.alpha() < 128, qPrintable(below.name(QColor::HexArgb)));

        view.SetPicture(nullptr);
        QVERIFY(view.PictureRect().isEmpty());
        // The sheet is translucent, so without a fresh fill the picture drawn before would still
        // shine through it.
        shot.fill(Qt::transparent);
        view.render(&shot);
        QCOMPARE(shot.pixelColor(10, 10), below);
    }

    void shrinksLargePicturesThroughASample() {
        // Far larger than the view: left half red, right half blue, with a
        // green bottom quarter.
        const PreviewRaster raster = MakePicture(4000, 2000, [](int32_t x, int32_t y) {
            // At 40 picture pixels per view pixel the green begins at view row 37.5. The probes at
            // rows 10 and 45 and columns 10 and 90 keep clear of the borders, where colours may
            // mix.
            if (y >= 1500) return Rgb(0, 255, 0);
            return x < 2000 ? Rgb(255, 0, 0) : Rgb(0, 0, 255);
        });
        ImageView view(nullptr);
        view.resize(100, 100);
        view.SetPicture(&raster);
        QCOMPARE(view.PictureRect(), QRect(0, 0, 100, 50));
        QImage shot(view.size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        view.render(&shot);
        QCOMPARE(shot.pixelColor(10, 10), QColor(255, 0, 0));
        QCOMPARE(shot.pixelColor(90, 10), QColor(0, 0, 255));
        QCOMPARE(shot.pixelColor(10, 45), QColor(0, 255, 0));
        QCOMPARE(shot.pixelColor(90, 45), QColor(0, 255, 0));
    }

    void showsTheRastersNewContentAfterPictureChanged() {
        PreviewRaster raster = MakePicture(1, 1, [](int32_t, int32_t) { return Rgb(0, 0, 0); });
        ImageView view(nullptr);
        view.resize(10, 10);
        view.SetPicture(&raster);
        // No fill is needed here: the 1 × 1 picture is enlarged to the whole 10 × 10 view and
        // covers the pixel that is read.
        QImage shot(view.size(), QImage::Format_ARGB32);
        view.render(&shot);
        QCOMPARE(shot.pixelColor(5, 5), QColor(0, 0, 0));
        // The raster changes in place and its address stays the same, so the view learns of it
        // only through PictureChanged.
        raster.Fill(255);
        view.PictureChanged();
        view.render(&shot);
        QCOMPARE(shot.pixelColor(5, 5), QColor(255, 255, 255));
    }

    void zoomedPixelsAreSharpSquaresOfTheRightPixel() {
        const PreviewRaster raster = Checkerboard(300, 200);
        ImageView view(nullptr);
        view.resize(491, 477);
        view.SetPicture(&raster);
        // 16 view pixels per picture pixel, picture pixel (100, 50) at the corner.
        view.SetZoom({false, 16, QPointF(100, 50)});
        const QImage shot = Shot(view);
        // The steps 5 and 3 share no factor with the square size 16, so the probes land on every
        // offset within a square, its edges included.
        for (int y = 0; y < 477; y += 5) {
            for (int x = 0; x < 491; x += 3) {
                // The half pixel asks for the centre of the view pixel. The result can be
                // dereferenced because the picture covers the whole view: the last column shown is
                // 100 + 490 / 16 = 130, of 300.
                const QPoint pixel = *view.PixelAt(QPointF(x + 0.5, y + 0.5));
                QCOMPARE(pixel, QPoint(100 + x / 16, 50 + y / 16));
                const QColor expected = (pixel.x() + pixel.y()) % 2 == 0 ? Qt::black : Qt::white;
                QCOMPARE(shot.pixelColor(x, y), expected);
            }
        }
        // The whole zoomed picture is reported, not just the visible part: the corner at -100 × 16
        // and -50 × 16, the size 300 × 16 by 200 × 16.
        QCOMPARE(view.PictureRect(), QRect(-1600, -800, 4800, 3200));
    }

    void wheelWithCtrlZoomsAndDoubleClickGivesBackTheFittedView() {
        const PreviewRaster raster = GreyRamp(300, 40);
        ImageView view(nullptr);
        view.resize(491, 477);
        view.SetPicture(&raster);
        const QImage fitted = Shot(view);
        const QRect fittedRect = view.PictureRect();

        // Half a notch of a fine wheel is not yet a step; the wheel alone
        // does nothing at the fitted view.
        CtrlWheel(view, QPointF(100, 20), 60);
        QVERIFY(view.Zoom().fitted);
        QWheelEvent plain(QPointF(100, 20), view.mapToGlobal(QPointF(100, 20)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &plain);
        QVERIFY(view.Zoom().fitted);
        // This half notch joins the first one, 60 + 60 = 120, and makes a full step. The plain
        // wheel turn in between neither counts towards it nor clears it. From the fitted scale of
        // 491 / 300, about 1.64, the step leads to 2.
        CtrlWheel(view, QPointF(100, 20), 60);
        QVERIFY(!view.Zoom().fitted);
        QCOMPARE(view.Zoom().scale, 2.0);
        // A single event of 360 counts as three steps, and the steps are not doublings: from 2
        // they lead to 6, not 16.
        CtrlWheel(view, QPointF(100, 20), 3 * 120);
        QCOMPARE(view.Zoom().scale, 6.0);

        // Dragging moves the picture with the pointer.
        const QPointF before = view.Zoom().origin;
        // The pointer goes 60 view pixels to the left, which at scale 6 is 10 picture pixels, so
        // the origin moves 10 to the right.
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
        QTest::mouseMove(&view, QPoint(140, 20));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(140, 20));
        QCOMPARE(view.Zoom().origin, before + QPointF(10, 0));

        // Back to exactly the fitted view, drawn as before.
        QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
        QVERIFY(view.Zoom().fitted);
        QCOMPARE(view.PictureRect(), fittedRect);
        QCOMPARE(Shot(view), fitted);
    }

    void aZoomedLargePictureIsAveragedNotDropped() {
        // Stripes one pixel wide: shrunk by 4, each view pixel averages four.
        const PreviewRaster raster =
            MakePicture(2400, 600, [](int32_t x, int32_t) { return x % 2 == 0 ? 0u : 0xFFFFFFu; });
        ImageView view(nullptr);
        view.resize(491, 477);
        view.SetPicture(&raster);
        // At scale 0.25 the view spans 1964 columns from column 300 on, within the 2400 there are,
        // and the 600 rows draw 150 high. The probe at (200, 100) therefore lies inside the
        // picture.
        view.SetZoom({false, 0.25, QPointF(300, 0)});
        const QColor middle = Shot(view).pixelColor(200, 100);
        // Two black and two white columns average to about 127. Picking one column of the four
        // would give 0 or 255, both far outside these limits, which leave room for the filter's
        // weights.
        QVERIFY2(middle.red() > 80 && middle.red() < 175, qPrintable(middle.name()));
    }
};

QTEST_MAIN(ImageViewTest)
#include "image_view_test.moc"
