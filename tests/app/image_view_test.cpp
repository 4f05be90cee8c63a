// The views: the scaling rule, the layout formula, and drawing a raster
// wrapped without a copy from the view's top-left corner.
#include "image_view.h"

#include <QImage>
#include <QtTest>

#include "app_test_support.h"

using namespace pixoran;
using namespace pixoran::test;

class ImageViewTest : public QObject {
    Q_OBJECT

  private slots:
    void fitsPicturesKeepingTheirShape_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("wide: fitted to the width")
            << QSize(300, 40) << QSize(491, 477) << QSize(491, 65);
        QTest::newRow("tall: fitted to the height")
            << QSize(100, 200) << QSize(491, 477) << QSize(238, 477);
        QTest::newRow("square: fitted to the height")
            << QSize(50, 50) << QSize(491, 477) << QSize(477, 477);
        QTest::newRow("square in a flat view")
            << QSize(50, 50) << QSize(300, 100) << QSize(100, 100);
        // 200 × 190 at width 300 would be 285 high: fitted to the height, 200 × 100 / 190 = 105.26.
        QTest::newRow("wide overflowing the height")
            << QSize(200, 190) << QSize(300, 100) << QSize(105, 100);
        QTest::newRow("tall overflowing the width")
            << QSize(100, 200) << QSize(50, 400) << QSize(50, 100);
        QTest::newRow("small pictures are enlarged")
            << QSize(2, 1) << QSize(491, 477) << QSize(491, 245);
        // Width first gives 491 × 490, too high: then 477 high, 477.0000002 wide.
        QTest::newRow("huge picture, no overflow in the arithmetic")
            << QSize(2000000000, 1999999999) << QSize(491, 477) << QSize(477, 477);
        QTest::newRow("empty picture") << QSize(0, 0) << QSize(491, 477) << QSize(0, 0);
        QTest::newRow("negative view") << QSize(10, 10) << QSize(-7, -6) << QSize(0, 0);
    }

    void fitsPicturesKeepingTheirShape() {
        QFETCH(QSize, picture);
        QFETCH(QSize, view);
        QFETCH(QSize, drawn);
        QCOMPARE(FitPictureSize(picture, view), drawn);
    }

    void laysViewsOutByTheFormula_data() {
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("left2");
        QTest::newRow("at creation") << QSize(1006, 493) << 491 << 477 << 507;
        QTest::newRow("odd width") << QSize(1007, 493) << 491 << 477 << 507;
        // (23 − 24) / 2 truncates towards zero, to 0, not −1.
        QTest::newRow("just too narrow") << QSize(23, 15) << 0 << -1 << 16;
        QTest::newRow("negative sizes") << QSize(10, 10) << -7 << -6 << 9;
    }

    void laysViewsOutByTheFormula() {
        QFETCH(QSize, panel);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, left2);
        const ViewPlaces places = LayoutViews(panel.width(), panel.height());
        QCOMPARE(places.top, 8);
        QCOMPARE(places.left1, 8);
        QCOMPARE(places.width, width);
        QCOMPARE(places.height, height);
        QCOMPARE(places.left2, left2);
    }

    void drawsFromTheTopLeftCornerInTheRastersColours() {
        // Blue, green, red bytes in the raster; Qt must show red as red.
        const PreviewRaster raster = MakePicture(
            2, 1, [](int32_t x, int32_t) { return x == 0 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); });
        ImageView view(nullptr);
        view.resize(100, 80);
        view.SetPicture(&raster);
        QCOMPARE(view.PictureRect(), QRect(0, 0, 100, 50));
        QImage shot(view.size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        view.render(&shot);
        QCOMPARE(shot.pixelColor(0, 0), QColor(255, 0, 0));
        QCOMPARE(shot.pixelColor(49, 49), QColor(255, 0, 0));
        QCOMPARE(shot.pixelColor(99, 0), QColor(0, 0, 255));
        // Below the picture only the view's faint sheet shows.
        const QColor below = shot.pixelColor(10, 60);
        QVERIFY2(below.alpha() < 128, qPrintable(below.name(QColor::HexArgb)));

        view.SetPicture(nullptr);
        QVERIFY(view.PictureRect().isEmpty());
        shot.fill(Qt::transparent);
        view.render(&shot);
        QCOMPARE(shot.pixelColor(10, 10), below);
    }

    void shrinksLargePicturesThroughASample() {
        // Far larger than the view: left half red, right half blue, with a
        // green bottom quarter.
        const PreviewRaster raster = MakePicture(4000, 2000, [](int32_t x, int32_t y) {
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
        QImage shot(view.size(), QImage::Format_ARGB32);
        view.render(&shot);
        QCOMPARE(shot.pixelColor(5, 5), QColor(0, 0, 0));
        raster.Fill(255);
        view.PictureChanged();
        view.render(&shot);
        QCOMPARE(shot.pixelColor(5, 5), QColor(255, 255, 255));
    }
};

QTEST_MAIN(ImageViewTest)
#include "image_view_test.moc"
