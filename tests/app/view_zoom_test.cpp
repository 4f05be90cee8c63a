// The zoom rules of the two views: the ladder of scales, zooming about the
// pointer, moving a zoomed picture within bounds, and the pixel under a point
// being the one drawn there.
#include "view_zoom.h"

#include <QtTest>
#include <cmath>

#include "image_view.h"

using namespace pixoran;

namespace {

const QSize kView(491, 477);

ViewZoom Zoomed(double scale, QPointF origin) { return {false, scale, origin}; }

}  // namespace

class ViewZoomTest : public QObject {
    Q_OBJECT

  private slots:
    void ladderGoesInWholeNumbersUpAndTheirInversesDown() {
        const double up[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
        for (int step = 0; step < 10; ++step) {
            QCOMPARE(ZoomLadder(step), up[step]);
            QCOMPARE(ZoomLadder(-step), 1 / up[step]);
        }
        QCOMPARE(ZoomLadder(13), 128.0);
        QCOMPARE(ZoomLadder(-14), 1.0 / 192);
    }

    void zoomsInStepByStep_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QList<double>>("scales");  // after each notch in
        // 300 × 40 fitted at 491 / 300 = 1.64: the ladder goes on from 2.
        QTest::newRow("small wide picture") << QSize(300, 40) << QPointF(200, 30)
                                            << QList<double>{2, 3, 4, 6, 8, 12, 16, 24, 32, 32};
        // 4000 × 2000 fitted at 0.12275: 1/8 is the first step above.
        QTest::newRow("large picture")
            << QSize(4000, 2000) << QPointF(100, 100) << QList<double>{1.0 / 8, 1.0 / 6, 1.0 / 4};
        // 20 × 50 fitted at 190 / 20 = 9.5.
        QTest::newRow("tiny tall picture")
            << QSize(20, 50) << QPointF(5, 400) << QList<double>{12, 16, 24, 32, 32};
    }

    void zoomsInStepByStep() {
        QFETCH(QSize, picture);
        QFETCH(QPointF, pointer);
        QFETCH(QList<double>, scales);
        ViewZoom zoom;
        for (double scale : scales) {
            zoom = ZoomAbout(zoom, picture, kView, pointer, 1);
            QVERIFY(!zoom.fitted);
            QCOMPARE(zoom.scale, scale);
            QCOMPARE(zoom, Clamped(zoom, picture, kView));
        }
    }

    void keepsThePointUnderThePointerWhereThePictureCanMove() {
        // Along an axis where the enlarged picture fits the view it stays at
        // the view's edge, so only a picture larger than the view both ways
        // keeps the point exactly.
        const QSize picture(4000, 3000);
        const ViewZoom from = Zoomed(2, QPointF(1000, 800));
        const QPointF pointer(123, 321);
        const QPointF under = from.origin + pointer / from.scale;
        for (int notches : {1, 2, -1}) {
            const ViewZoom to = ZoomAbout(from, picture, kView, pointer, notches);
            const QPointF now = to.origin + pointer / to.scale;
            // Within the snap to whole view pixels.
            QVERIFY(std::abs(now.x() - under.x()) <= 0.5 / to.scale);
            QVERIFY(std::abs(now.y() - under.y()) <= 0.5 / to.scale);
        }
        QCOMPARE(ZoomAbout(from, picture, kView, pointer, 2).scale, 4.0);
        QCOMPARE(ZoomAbout(from, picture, kView, pointer, -1).scale, 1.0);
    }

    void zoomingOutPastTheFittedScaleGivesTheFittedView() {
        const QSize picture(300, 40);
        ViewZoom zoom = ZoomAbout({}, picture, kView, QPointF(10, 10), 3);
        QCOMPARE(zoom.scale, 4.0);
        zoom = ZoomAbout(zoom, picture, kView, QPointF(10, 10), -2);
        QCOMPARE(zoom.scale, 2.0);
        zoom = ZoomAbout(zoom, picture, kView, QPointF(10, 10), -1);
        QCOMPARE(zoom, ViewZoom{});
        QCOMPARE(ZoomAbout({}, picture, kView, QPointF(10, 10), -5), ViewZoom{});
    }

    void picturesThatCannotZoomStayFitted() {
        // A 4 × 4 picture is already drawn at 119 view pixels per pixel.
        QCOMPARE(ZoomAbout({}, QSize(4, 4), kView, QPointF(10, 10), 1), ViewZoom{});
        QCOMPARE(ZoomAbout({}, QSize(0, 0), kView, QPointF(10, 10), 1), ViewZoom{});
        QCOMPARE(ZoomAbout({}, QSize(300, 40), QSize(-7, -6), QPointF(10, 10), 1), ViewZoom{});
    }

    void keepsAZoomedPictureWithinTheView_data() {
        QTest::addColumn<ViewZoom>("zoom");
        QTest::addColumn<QPointF>("origin");
        const QSize picture(1000, 100);
        // 1000 × 4 = 4000 wide: from 0 to 1000 − 491 / 4 = 877.25. 100 × 4 =
        // 400 high fits the 477 of the view: held at the top.
        QTest::newRow("inside") << Zoomed(4, QPointF(500, 0)) << QPointF(500, 0);
        QTest::newRow("past the left") << Zoomed(4, QPointF(-30, 0)) << QPointF(0, 0);
        QTest::newRow("past the right") << Zoomed(4, QPointF(950, 0)) << QPointF(877.25, 0);
        QTest::newRow("below the top") << Zoomed(4, QPointF(10, 20)) << QPointF(10, 0);
        // Snapped to whole view pixels: 10.3 × 4 = 41.2 → 41.
        QTest::newRow("between view pixels") << Zoomed(4, QPointF(10.3, 0)) << QPointF(10.25, 0);
    }

    void keepsAZoomedPictureWithinTheView() {
        QFETCH(ViewZoom, zoom);
        QFETCH(QPointF, origin);
        QCOMPARE(Clamped(zoom, QSize(1000, 100), kView).origin, origin);
    }

    void dragsMoveTheZoomedPictureOnly() {
        const QSize picture(1000, 1000);
        QCOMPARE(PanBy({}, picture, kView, QPointF(30, 30)), ViewZoom{});
        const ViewZoom zoom = Zoomed(2, QPointF(100, 100));
        // The picture follows the pointer: dragged right, an earlier part shows.
        const ViewZoom moved = PanBy(zoom, picture, kView, QPointF(40, -20));
        QCOMPARE(moved.origin, QPointF(80, 110));
        QCOMPARE(moved.scale, 2.0);
        QCOMPARE(PanBy(zoom, picture, kView, QPointF(1000, 0)).origin, QPointF(0, 100));
    }

    void thePixelUnderAPointIsTheOneDrawnThere() {
        const QSize picture(300, 200);
        const ViewZoom zoom = Clamped(Zoomed(12, QPointF(37.5, 20)), picture, kView);
        const VisibleBlock block = VisiblePixels(zoom, picture, kView);
        // Each picture pixel covers a 12 × 12 square from the block's corner.
        QCOMPARE(block.target.width(), block.pixels.width() * 12);
        QCOMPARE(block.target.height(), block.pixels.height() * 12);
        QVERIFY(block.target.left() <= 0 && block.target.left() > -12);
        QVERIFY(block.target.right() >= kView.width() - 1);
        for (const QPoint at :
             {QPoint(0, 0), QPoint(11, 11), QPoint(12, 0), QPoint(245, 300), QPoint(490, 476)}) {
            const int column = (at.x() - block.target.left()) / 12;
            const int row = (at.y() - block.target.top()) / 12;
            QCOMPARE(PixelAt(zoom, picture, kView, at),
                     std::optional<QPoint>(block.pixels.topLeft() + QPoint(column, row)));
        }
        // The fitted view: 300 × 200 is drawn 491 × 327; nothing below it.
        QCOMPARE(PixelAt({}, picture, kView, QPointF(490.9, 326.9)),
                 std::optional<QPoint>(QPoint(299, 199)));
        QCOMPARE(PixelAt({}, picture, kView, QPointF(10, 327)), std::nullopt);
        QCOMPARE(PictureArea({}, picture, kView), QRectF(0, 0, 491, 327));
        QCOMPARE(PictureArea(zoom, picture, kView), QRectF(-zoom.origin * 12, QSizeF(3600, 2400)));
    }
};

QTEST_MAIN(ViewZoomTest)
#include "view_zoom_test.moc"
