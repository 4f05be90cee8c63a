// The window's own controls: how the slider moves, how the tool strip keeps
// right-anchored children in place, and the glow button's states.
#include "tool_controls.h"

#include <QWheelEvent>
#include <QtTest>

#include "button_pictures.h"

using namespace pixoran;

class ToolControlsTest : public QObject {
    Q_OBJECT

  private:
    static void Wheel(QWidget& widget, int angle) {
        const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
        QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget, &event);
    }

  private slots:
    void sliderMovesByOneOrByAPage() {
        TrackBar slider(nullptr);
        slider.setGeometry(0, 0, 150, 26);
        slider.setRange(0, 255);
        slider.setPageStep(32);
        slider.setValue(127);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));

        QTest::keyClick(&slider, Qt::Key_Right);
        QCOMPARE(slider.value(), 128);
        QTest::keyClick(&slider, Qt::Key_Left);
        QCOMPARE(slider.value(), 127);
        QTest::keyClick(&slider, Qt::Key_PageUp);
        QCOMPARE(slider.value(), 159);
        QTest::keyClick(&slider, Qt::Key_PageDown);
        QCOMPARE(slider.value(), 127);

        // One notch of the wheel is one step, whatever the desktop's setting.
        Wheel(slider, 120);
        QCOMPARE(slider.value(), 128);
        Wheel(slider, -240);
        QCOMPARE(slider.value(), 126);
        Wheel(slider, 60);  // half a notch of a fine wheel: not yet a step
        QCOMPARE(slider.value(), 126);
        Wheel(slider, 60);
        QCOMPARE(slider.value(), 127);

        // A click on the track beside the thumb moves by a page, not to the click.
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider.width() - 3, 8));
        QCOMPARE(slider.value(), 159);
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(3, 8));
        QCOMPARE(slider.value(), 127);

        // It never leaves its range.
        for (int i = 0; i < 10; ++i) QTest::keyClick(&slider, Qt::Key_PageUp);
        QCOMPARE(slider.value(), 255);
        Wheel(slider, 120);
        QCOMPARE(slider.value(), 255);
    }

    void toolStripKeepsRightAnchoredChildrenAtTheirDistance() {
        Theme theme;
        ToolStrip strip(theme, nullptr);
        strip.resize(kDesignWidth, 65);
        QWidget left(&strip), right(&strip);
        left.setGeometry(19, 6, 121, 53);
        right.setGeometry(872, 35, 100, 24);
        strip.AnchorRight(&right);
        QCOMPARE(right.pos(), QPoint(872, 35));
        strip.resize(kDesignWidth + 150, 65);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QTRY_COMPARE(right.pos(), QPoint(872 + 150, 35));
        QCOMPARE(left.pos(), QPoint(19, 6));
        strip.resize(kDesignWidth - 500, 65);
        QTRY_COMPARE(right.pos(), QPoint(372, 35));
    }

    void glowButtonClicksOnlyWhenEnabled() {
        Theme theme;
        GlowButton button(QStringLiteral("Open..."), theme, nullptr);
        button.SetPictures(OpenFolderPicture(PictureState::Normal, 1),
                           OpenFolderPicture(PictureState::Hover, 1),
                           OpenFolderPicture(PictureState::Disabled, 1));
        button.resize(121, 53);
        int clicks = 0;
        QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        button.setEnabled(false);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        // Each state paints without trouble.
        QImage shot(button.size(), QImage::Format_ARGB32);
        button.render(&shot);
        button.setEnabled(true);
        button.render(&shot);
    }

    void picturesAreDrawnInEveryStateAndSize() {
        for (const qreal ratio : {1.0, 2.0}) {
            for (const PictureState state :
                 {PictureState::Normal, PictureState::Hover, PictureState::Disabled}) {
                const QPixmap open = OpenFolderPicture(state, ratio);
                const QPixmap floppy = FloppyPicture(state, ratio);
                QCOMPARE(open.deviceIndependentSize(), QSizeF(32, 32));
                QCOMPARE(floppy.size(), QSize(32, 32) * ratio);
                // Something is drawn, on a transparent background.
                const QImage image = floppy.toImage();
                QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
                QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2).alpha() > 0);
            }
        }
        // The disabled picture is grey.
        const QImage disabled = FloppyPicture(PictureState::Disabled, 1).toImage();
        const QColor centre = disabled.pixelColor(16, 24);
        QCOMPARE(centre.red(), centre.green());
        QCOMPARE(centre.green(), centre.blue());
        for (const int size : {16, 48, 256}) QCOMPARE(AppIconImage(size).size(), QSize(size, size));
        QVERIFY(!AppIcon().isNull());
    }
};

QTEST_MAIN(ToolControlsTest)
#include "tool_controls_test.moc"
