// The window's own controls: how the slider moves, and the glow button with
// its action in its states.
#include "tool_controls.h"

#include <QAction>
#include <QWheelEvent>
#include <QtTest>

#include "button_pictures.h"

using namespace pixoran;

// Drives the slider and the glow button with synthetic keys, clicks and wheel turns, and looks at
// single pixels of the drawn pictures. The slider test is one chain: each expected value builds on
// the position the step before left behind, so steps cannot be reordered or dropped alone. The
// button test ties a button to an action and checks that text, tool tip, clicks and the enabled
// state follow it.
class ToolControlsTest : public QObject {
    Q_OBJECT

  private:
    // Sends a wheel turn to the middle of the widget. Qt counts 120 units to a notch, positive
    // away from the user. The event is handled before the call returns, so the value can be read
    // at once.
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
        // A page is 32, so Page Up takes 127 to 159 and Page Down brings it back.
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
        // Two notches back in one event count as two steps: 128 - 2 = 126.
        Wheel(slider, -240);
        QCOMPARE(slider.value(), 126);
        Wheel(slider, 60);  // half a notch of a fine wheel: not yet a step
        QCOMPARE(slider.value(), 126);
        // The two halves add up across events, 60 + 60 = 120, and only now give the one step to
        // 127.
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

    void glowButtonTriggersItsActionOnlyWhenEnabled() {
        QAction action(QStringLiteral("Open..."));
        // Left unset, QAction derives the icon text from the text and strips the dots, and the
        // button is expected to show "Open..." in full.
        action.setIconText(action.text());
        action.setToolTip(QStringLiteral("Open bitmap"));
        action.setShortcut(Qt::CTRL | Qt::Key_O);
        GlowButton button(AppTheme(), nullptr);
        button.setDefaultAction(&action);
        button.SetPictures(OpenFolderPicture(PictureState::Normal, 1),
                           OpenFolderPicture(PictureState::Hover, 1),
                           OpenFolderPicture(PictureState::Disabled, 1));
        button.resize(121, 53);
        QCOMPARE(button.text(), QStringLiteral("Open..."));
        // The button joins the action's tool tip and its shortcut.
        QCOMPARE(button.ToolTipText(), QStringLiteral("Open bitmap (Ctrl+O)"));
        int triggers = 0;
        QObject::connect(&action, &QAction::triggered, [&] { ++triggers; });
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(triggers, 1);
        // Disabled through the action, not the button, to show that the state is passed on. The
        // click that follows must leave the count at 1.
        action.setEnabled(false);
        QVERIFY(!button.isEnabled());
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(triggers, 1);
        // Each state paints without trouble.
        QImage shot(button.size(), QImage::Format_ARGB32);
        button.render(&shot);
        button.setEnabled(true);
        button.render(&shot);
    }

    void picturesAreDrawnInEveryStateAndSize() {
        // At ratio 2 the pictures have 64 × 64 real pixels but still measure 32 × 32 in the
        // layout, so both sizes are checked.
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
        // Equal red, green and blue mean a grey without any tint; the point lies in the lower half
        // of the 32 × 32 picture.
        const QColor centre = disabled.pixelColor(16, 24);
        QCOMPARE(centre.red(), centre.green());
        QCOMPARE(centre.green(), centre.blue());
        for (const int size : {16, 48, 256}) QCOMPARE(AppIconImage(size).size(), QSize(size, size));
        QVERIFY(!AppIcon().isNull());
    }
};

QTEST_MAIN(ToolControlsTest)
#include "tool_controls_test.moc"
