// The main window's wiring and rules, on the offscreen platform: layout, keys,
// refreshes, open (from the dialog, a drop or the command line) and save with
// their failures, progress, wait cursor, zoom, and what the window remembers.
#include "main_window.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest>
#include <memory>
#include <set>

#include "app_test_support.h"
#include "export_helpers.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/threshold.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"

using namespace pixoran;
using namespace pixoran::test;

namespace {

// The preview the window should show for `picture` at these settings.
PreviewRaster ExpectedPreview(const PreviewRaster& picture, int threshold, bool invert) {
    PreviewRaster preview;
    ThresholdPass(picture, preview, threshold, invert);
    return preview;
}

bool WaitCursorShown() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

// The ways a picture file reaches the window.
enum class Route { Dialog, Drop, DropOnEditBox, CommandLine };

const char* RouteName(Route route) {
    switch (route) {
        case Route::Dialog:
            return "dialog";
        case Route::Drop:
            return "dropped";
        case Route::DropOnEditBox:
            return "dropped on an edit box";
        case Route::CommandLine:
            return "command line";
    }
    return "";
}

// The mime data a file manager drags for `path`.
std::unique_ptr<QMimeData> FileDrag(const QString& path) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(path)});
    data->setText(path);
    return data;
}

// Drags `data` onto `target` and drops it there; false when the drag was
// refused (no drop is made then).
bool DragAndDrop(QWidget* target, const QMimeData& data) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

void CtrlWheel(QWidget* view, QPointF at, int notches) {
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
}

// Counts the layout requests a widget receives.
class LayoutCounter : public QObject {
  public:
    explicit LayoutCounter(QWidget* widget) { widget->installEventFilter(this); }
    int layouts = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++layouts;
        return false;
    }
};

// Asks `widget` to be laid out again, as the window system and Qt do through
// the event queue.
void PostLayoutRequest(QWidget* widget) {
    QCoreApplication::postEvent(widget, new QEvent(QEvent::LayoutRequest));
}

}  // namespace

Q_DECLARE_METATYPE(Route)

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<RecordedErrors> errors_;

    QString PathOf(const QString& name) const { return dir_->filePath(name); }

    // A bitmap file holding `picture`, under `name` in the test folder.
    QString BitmapFile(const PreviewRaster& picture, const QString& name) {
        const QString path = PathOf(name);
        WriteBitmap(picture, path);
        return path;
    }

    // Clicks "Open..." and confirms the dialog with `path`.
    void OpenFile(const QString& path) {
        form_->OpenPictureDialog1->Runner = [path](TFileDialog& dialog) {
            // The wait cursor comes only after the dialog was confirmed.
            if (QGuiApplication::overrideCursor() != nullptr) return false;
            dialog.FileName = path;
            return true;
        };
        QTest::mouseClick(form_->AdvGlowButtonOpen, Qt::LeftButton);
    }

    // Opens `path` by `route`, as a user would.
    void OpenBy(Route route, const QString& path) {
        switch (route) {
            case Route::Dialog:
                OpenFile(path);
                break;
            case Route::Drop:
                QVERIFY(DragAndDrop(form_.get(), *FileDrag(path)));
                break;
            case Route::DropOnEditBox:
                QVERIFY(DragAndDrop(form_->CurvyEdit1, *FileDrag(path)));
                break;
            case Route::CommandLine:
                form_->OpenFromCommandLine(path);
                break;
        }
    }

    // A window with its own settings store in the test folder.
    std::unique_ptr<TForm1> WindowWithStore() {
        auto store = std::make_unique<QSettings>(PathOf(QStringLiteral("settings.ini")),
                                                 QSettings::IniFormat);
        auto form = std::make_unique<TForm1>(nullptr, std::move(store));
        form->show();
        return form;
    }

    // Clicks "Save..." (the handler, so the guard for "no picture" is reached
    // too) and confirms the dialog with `path`. Returns how often the dialog ran.
    int SaveFile(const QString& path) {
        int runs = 0;
        form_->SaveDialog1->Runner = [path, &runs](TFileDialog& dialog) {
            ++runs;
            if (QGuiApplication::overrideCursor() != nullptr) return false;
            dialog.FileName = path;
            return true;
        };
        form_->AdvGlowButton2Click();
        return runs;
    }

    // Clicks the box itself: a check box takes clicks on its box and caption only.
    static void ClickCheckBox(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(7, box->height() / 2));
    }

    void ExpectNoWaitCursorLeft() {
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        for (bool restored : errors_->cursorRestored) QVERIFY(restored);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        errors_ = std::make_unique<RecordedErrors>();
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() {
        form_.reset();
        errors_.reset();
        dir_.reset();
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void startsWithTheDescribedWindow() {
        TForm1& f = *form_;
        QCOMPARE(f.windowTitle(), QStringLiteral("Pixoran 4.0"));
        QCOMPARE(f.size(), QSize(1006, 558));
        QVERIFY(!f.windowIcon().isNull());
        QCOMPARE(f.font().pixelSize(), 11);
        const char* names[] = {"OpenPictureDialog1",
                               "AdvPanelStyler1",
                               "MainPanel",
                               "Image1",
                               "Image2",
                               "W7ToolBar1",
                               "AdvTrackBar1",
                               "AdvFormStyler1",
                               "AdvAppStyler1",
                               "CurvyEdit1",
                               "CurvyEdit2",
                               "AdvOfficeCheckBox1",
                               "AdvOfficeCheckBox2",
                               "Label1",
                               "Label2",
                               "Label3",
                               "SaveDialog1",
                               "AdvProgress1",
                               "AdvGlowButtonOpen",
                               "AdvGlowButtonSave"};
        for (const char* name : names)
            QVERIFY2(f.findChild<QObject*>(QString::fromLatin1(name)) != nullptr, name);

        QCOMPARE(f.W7ToolBar1->geometry(), QRect(0, 0, 1006, 65));
        QCOMPARE(f.AdvGlowButtonOpen->geometry(), QRect(19, 6, 121, 53));
        QCOMPARE(f.AdvGlowButtonSave->geometry(), QRect(163, 6, 121, 53));
        QCOMPARE(f.AdvGlowButtonOpen->text(), QStringLiteral("Open..."));
        QCOMPARE(f.AdvGlowButtonSave->text(), QStringLiteral("Save..."));
        QCOMPARE(f.AdvGlowButtonOpen->toolTip(), QStringLiteral("Open bitmap"));
        QCOMPARE(f.AdvGlowButtonSave->toolTip(), QStringLiteral("Save as CIF file"));
        QVERIFY(f.AdvGlowButtonOpen->isEnabled());
        QVERIFY(!f.AdvGlowButtonSave->isEnabled());

        QCOMPARE(f.Label3->text(), QStringLiteral("Threshold level:"));
        QCOMPARE(f.Label3->pos(), QPoint(424, 14));
        QCOMPARE(f.Label1->text(), QStringLiteral("Pixel size (um):"));
        QCOMPARE(f.Label1->pos(), QPoint(736, 14));
        QCOMPARE(f.Label2->text(), QStringLiteral("Max. polygon nodes:"));
        QCOMPARE(f.Label2->pos(), QPoint(872, 14));
        QCOMPARE(f.AdvTrackBar1->geometry(), QRect(424, 33, 150, 26));
        QCOMPARE(f.AdvTrackBar1->minimum(), 0);
        QCOMPARE(f.AdvTrackBar1->maximum(), 255);
        QCOMPARE(f.AdvTrackBar1->value(), 127);
        QCOMPARE(f.AdvTrackBar1->singleStep(), 1);
        QCOMPARE(f.AdvTrackBar1->pageStep(), 32);
        QCOMPARE(f.AdvOfficeCheckBox2->text(), QStringLiteral("Invert"));
        QCOMPARE(f.AdvOfficeCheckBox2->geometry(), QRect(610, 10, 120, 20));
        QCOMPARE(f.AdvOfficeCheckBox1->text(), QStringLiteral("Use polygons"));
        QCOMPARE(f.AdvOfficeCheckBox1->geometry(), QRect(610, 39, 120, 20));
        QVERIFY(!f.AdvOfficeCheckBox1->isChecked());
        QVERIFY(!f.AdvOfficeCheckBox2->isChecked());
        QCOMPARE(f.CurvyEdit2->text(), QStringLiteral("10"));
        QCOMPARE(f.CurvyEdit2->geometry(), QRect(736, 35, 100, 24));
        QCOMPARE(f.CurvyEdit1->text(), QStringLiteral("200"));
        QCOMPARE(f.CurvyEdit1->geometry(), QRect(872, 35, 100, 24));
        QCOMPARE(f.CurvyEdit1->maxLength(), 32767);  // Qt's largest: no limit of ours
        QVERIFY(f.CurvyEdit1->validator() == nullptr);

        QVERIFY(!f.AdvProgress1->isVisible());
        QCOMPARE(f.AdvProgress1->minimum(), 0);
        QCOMPARE(f.AdvProgress1->maximum(), 100);

        // No preview at start-up and the fields at their values at creation.
        QVERIFY(!f.ImageLoaded);
        QVERIFY(f.Image1->Picture() == nullptr);
        QVERIFY(f.Image2->Picture() == nullptr);
        QCOMPARE(f.PreviewWidth, 0);
        QCOMPARE(f.PreviewHeight, 0);
        QCOMPARE(f.Settings.PixelSizeUm, 1);
        QCOMPARE(f.Settings.ThresholdLevel, 127);
        QCOMPARE(f.Settings.MaxPolygonNodes, 200);
        QVERIFY(errors_->texts.isEmpty());

        QCOMPARE(
            f.OpenPictureDialog1->Filter,
            QStringLiteral("All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico)|*.gif;*.png;"
                           "*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico;|GIF Image (*.gif)|*.gif|"
                           "Portable Network Graphics (*.png)|*.png|JPEG Image File (*.jpg)|*.jpg|"
                           "JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|TIFF Images "
                           "(*.tif)|*.tif|TIFF Images (*.tiff)|*.tiff|Icons (*.ico)|*.ico"));
        QVERIFY(f.OpenPictureDialog1->DefaultExt.isEmpty());
        QVERIFY(f.OpenPictureDialog1->Title.isEmpty());
        QCOMPARE(f.SaveDialog1->Title, QStringLiteral("Save as..."));
        // CIF first, as always; GDSII and OASIS after it.
        QCOMPARE(f.SaveDialog1->Filter,
                 QStringLiteral("CIF files (*.cif)|*.cif|GDSII files (*.gds)|*.gds;*.gds2;*.gdsii|"
                                "OASIS files (*.oas)|*.oas;*.oasis"));
        QCOMPARE(f.SaveDialog1->DefaultExt, QStringLiteral("cif"));
    }

    void laysTheViewsOut_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QRect>("image1");
        QTest::addColumn<QRect>("image2");
        QTest::newRow("at creation") << QSize(1006, 558) << QSize(1006, 493)
                                     << QRect(8, 8, 491, 477) << QRect(507, 8, 491, 477);
        // Odd width: the truncated half leaves a right margin of 9.
        QTest::newRow("odd width") << QSize(1007, 558) << QSize(1007, 493) << QRect(8, 8, 491, 477)
                                   << QRect(507, 8, 491, 477);
        QTest::newRow("wider") << QSize(1200, 700) << QSize(1200, 635) << QRect(8, 8, 588, 619)
                               << QRect(604, 8, 588, 619);
        // The formula's sizes are negative; the views then have no area.
        // Qt keeps the negative size as given; such a view has no area.
        QTest::newRow("tiny panel")
            << QSize(200, 75) << QSize(200, 10) << QRect(8, 8, 88, -6) << QRect(104, 8, 88, -6);
    }

    void laysTheViewsOut() {
        QFETCH(QSize, client);
        QFETCH(QSize, panel);
        QFETCH(QRect, image1);
        QFETCH(QRect, image2);
        form_->resize(client);
        QTRY_COMPARE(form_->size(), client);
        QCOMPARE(form_->MainPanel->size(), panel);
        QCOMPARE(form_->MainPanel->pos(), QPoint(0, 65));
        QCOMPARE(form_->Image1->geometry(), image1);
        QCOMPARE(form_->Image2->geometry(), image2);
        if (panel.height() < 16) {
            QVERIFY(form_->Image1->rect().isEmpty());
            QVERIFY(form_->Image2->rect().isEmpty());
        }
        // The progress bar lies over the panel's lowest 17 pixels.
        QCOMPARE(form_->AdvProgress1->geometry(), QRect(0, panel.height() - 17, panel.width(), 17));
        QVERIFY(errors_->texts.isEmpty());
    }

    void keepsRightAnchoredControlsAtTheirDistance() {
        form_->resize(1206, 558);
        QTRY_COMPARE(form_->width(), 1206);
        QCOMPARE(form_->CurvyEdit1->pos(), QPoint(872 + 200, 35));
        QCOMPARE(form_->AdvTrackBar1->pos(), QPoint(424 + 200, 33));
        QCOMPARE(form_->Label3->pos(), QPoint(424 + 200, 14));
        QCOMPARE(form_->AdvOfficeCheckBox1->pos(), QPoint(610 + 200, 39));
        // The buttons stay anchored to the left.
        QCOMPARE(form_->AdvGlowButtonSave->pos(), QPoint(163, 6));
    }

    void refreshesOnEnterOnly_data() {
        QTest::addColumn<int>("box");  // 1: nodes box, 2: pixel-size box
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("Return in pixel box") << 2 << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("Return in nodes box") << 1 << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("keypad Enter") << 1 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Shift+Return") << 2 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Return")
            << 1 << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("Alt+Return") << 2 << int(Qt::Key_Return) << int(Qt::AltModifier) << true;
        QTest::newRow("Tab") << 2 << int(Qt::Key_Tab) << 0 << false;
        QTest::newRow("digit") << 1 << int(Qt::Key_5) << 0 << false;
        QTest::newRow("letter") << 2 << int(Qt::Key_A) << 0 << false;
        QTest::newRow("Escape") << 1 << int(Qt::Key_Escape) << 0 << false;
    }

    void refreshesOnEnterOnly() {
        QFETCH(int, box);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, refreshes);
        // Before any picture a refresh shows only as ReadSettings rewriting
        // both boxes with their normalised values.
        form_->CurvyEdit2->setText(QStringLiteral("007"));
        form_->CurvyEdit1->setText(QStringLiteral("0250"));
        QLineEdit* target = box == 1 ? form_->CurvyEdit1 : form_->CurvyEdit2;
        target->setFocus();
        QSignalSpy returnPressed(target, &QLineEdit::returnPressed);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form_->CurvyEdit2->text() == QStringLiteral("7"), refreshes);
        QCOMPARE(form_->CurvyEdit1->text() == QStringLiteral("250"), refreshes);
        // Enter is not consumed: the box still handles it itself.
        if (refreshes) QCOMPARE(returnPressed.count(), 1);
        if (key == Qt::Key_5) QCOMPARE(form_->CurvyEdit1->text(), QStringLiteral("02505"));
        QVERIFY(!form_->Image2->Picture());
        QVERIFY(errors_->texts.isEmpty());
    }

    void refreshesOnEveryAutoRepeatedEnter() {
        const PreviewRaster picture = GreyRamp(256, 2);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        form_->CurvyEdit2->setText(QStringLiteral("abc"));
        for (int i = 0; i < 3; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                            /*autorep=*/i > 0);
            QCoreApplication::sendEvent(form_->CurvyEdit2, &press);
        }
        QCOMPARE(errors_->texts.size(), 3);
    }

    void sliderAndInvertRefreshButPolygonsAndTypingDoNot() {
        const PreviewRaster picture = GreyRamp(256, 3);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QVERIFY(form_->ImageLoaded);
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 127, false)), "");

        QTest::keyClick(form_->AdvTrackBar1, Qt::Key_Right);
        QCOMPARE(form_->AdvTrackBar1->value(), 128);
        QCOMPARE(form_->Settings.ThresholdLevel, 128);
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 128, false)), "");

        QTest::keyClick(form_->AdvTrackBar1, Qt::Key_PageUp);
        QCOMPARE(form_->AdvTrackBar1->value(), 160);
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 160, false)), "");

        ClickCheckBox(form_->AdvOfficeCheckBox2);
        QVERIFY(form_->Settings.Invert);
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 160, true)), "");

        // Ticking "Use polygons" and typing start nothing.
        form_->CurvyEdit2->setText(QStringLiteral("007"));
        QTest::keyClicks(form_->CurvyEdit1, QStringLiteral("0"));
        ClickCheckBox(form_->AdvOfficeCheckBox1);
        QVERIFY(form_->AdvOfficeCheckBox1->isChecked());
        QVERIFY(!form_->Settings.UsePolygons);
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("007"));

        // Invert clicked twice gives back the first preview.
        ClickCheckBox(form_->AdvOfficeCheckBox2);
        QVERIFY(form_->Settings.UsePolygons);
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("7"));
        QCOMPARE(form_->CurvyEdit1->text(), QStringLiteral("2000"));
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 160, false)), "");
        QVERIFY(errors_->texts.isEmpty());
    }

    void sliderBeforeAnyPictureNormalisesTheBoxes() {
        form_->CurvyEdit2->setText(QStringLiteral("  25"));
        form_->CurvyEdit1->setText(QStringLiteral("$FFFFFFFF"));
        QTest::keyClick(form_->AdvTrackBar1, Qt::Key_Left);
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("25"));
        QCOMPARE(form_->CurvyEdit1->text(), QStringLiteral("200"));
        QCOMPARE(form_->Settings.ThresholdLevel, 126);
        QVERIFY(form_->Image2->Picture() == nullptr);
        QCOMPARE(form_->PreviewWidth, 0);
    }

    void badNumberThenSliderShowsTheErrorAndKeepsThePosition() {
        form_->CurvyEdit2->setText(QStringLiteral("1x"));
        QTest::keyClick(form_->AdvTrackBar1, Qt::Key_PageDown);
        QCOMPARE(form_->AdvTrackBar1->value(), 95);
        QCOMPARE(errors_->texts,
                 QStringList{QStringLiteral("''1x'' is not a valid integer value.")});
        QCOMPARE(
            errors_->captions,
            QStringList{QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()});
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("1x"));
    }

    void opensAPicture() {
        const PreviewRaster picture = GreyRamp(300, 40);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QVERIFY(form_->ImageLoaded);
        QVERIFY(form_->AdvGlowButtonSave->isEnabled());
        QCOMPARE(CompareRasters(form_->Picture(), picture), "");
        QCOMPARE(form_->Image1->Picture(), &form_->Picture());
        QCOMPARE(form_->Image2->Picture(), &form_->Preview());
        QCOMPARE(form_->PreviewWidth, 300);
        QCOMPARE(form_->PreviewHeight, 40);
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 127, false)), "");
        // A wide picture fills the view's width, drawn from its top-left corner.
        QCOMPARE(form_->Image1->PictureRect(), QRect(0, 0, 491, 65));
        ExpectNoWaitCursorLeft();

        // A second picture keeps the threshold and invert settings.
        QTest::keyClick(form_->AdvTrackBar1, Qt::Key_PageDown);
        ClickCheckBox(form_->AdvOfficeCheckBox2);
        const PreviewRaster second = GreyRamp(20, 50);
        OpenFile(BitmapFile(second, QStringLiteral("SECOND.BMP")));
        QCOMPARE(CompareRasters(form_->Picture(), second), "");
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(second, 95, true)), "");
        QVERIFY(errors_->texts.isEmpty());
    }

    void cancelledOpenChangesNothing() {
        form_->OpenPictureDialog1->Runner = [](TFileDialog&) {
            return QGuiApplication::overrideCursor() != nullptr;  // false: cancelled
        };
        form_->CurvyEdit2->setText(QStringLiteral("007"));
        QTest::mouseClick(form_->AdvGlowButtonOpen, Qt::LeftButton);
        QVERIFY(!form_->ImageLoaded);
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("007"));  // settings not read
        QVERIFY(errors_->texts.isEmpty());
        ExpectNoWaitCursorLeft();
    }

    void opensByEveryRoute_data() {
        QTest::addColumn<Route>("route");
        for (Route route : {Route::Drop, Route::DropOnEditBox, Route::CommandLine})
            QTest::newRow(RouteName(route)) << route;
    }

    void opensByEveryRoute() {
        QFETCH(Route, route);
        const PreviewRaster picture = GreyRamp(300, 40);
        const QString path = BitmapFile(picture, QStringLiteral("ramp.bmp"));
        OpenBy(route, path);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QVERIFY(form_->ImageLoaded);
        QVERIFY(form_->AdvGlowButtonSave->isEnabled());
        QCOMPARE(CompareRasters(form_->Picture(), picture), "");
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 127, false)), "");
        QCOMPARE(form_->PictureFile(), path);
        // The open dialog starts there next time.
        QCOMPARE(form_->OpenPictureDialog1->FileName, path);
        QCOMPARE(form_->CurvyEdit1->text(), QStringLiteral("200"));  // not dropped into
        ExpectNoWaitCursorLeft();
    }

    void refusesDropsThatAreNoSingleFile() {
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QVERIFY(!DragAndDrop(form_.get(), text));
        QMimeData two;
        two.setUrls({QUrl::fromLocalFile(PathOf(QStringLiteral("a.bmp"))),
                     QUrl::fromLocalFile(PathOf(QStringLiteral("b.bmp")))});
        QVERIFY(!DragAndDrop(form_.get(), two));
        QMimeData folder;
        folder.setUrls({QUrl::fromLocalFile(dir_->path())});
        QVERIFY(!DragAndDrop(form_.get(), folder));
        QVERIFY(!form_->ImageLoaded);
        QVERIFY(errors_->texts.isEmpty());
        // A text dropped on an edit box is still the box's own business.
        QVERIFY(DragAndDrop(form_->CurvyEdit2, text));
        QVERIFY(!form_->ImageLoaded);
    }

    void failedOpenChangesNothingButShowsItsError_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("expected");    // the box text; "*" ends a prefix
        // Every way of opening gives the same errors and keeps the same.
        for (Route route : {Route::Dialog, Route::Drop, Route::CommandLine}) {
            const auto row = [route](const char* name) -> QTestData& {
                return QTest::addRow("%s, %s", name, RouteName(route)) << route;
            };
            row("unknown extension")
                << "notes.txt" << QByteArray("text") << "Unknown picture file extension (.txt)";
            row("extension's letter case kept")
                << "Notes.TXT" << QByteArray("text") << "Unknown picture file extension (.TXT)";
            row("missing file") << "absent.bmp" << QByteArray() << "Cannot open file \"*";
            row("not a bitmap") << "picture.bmp"
                                << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)
                                << "Bitmap image is not valid.";
            row("bitmap cut short")
                << "short.bmp"
                << QByteArray("BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00", 14)
                << "Stream read error.";
        }
    }

    void failedOpenChangesNothingButShowsItsError() {
        QFETCH(Route, route);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString path = PathOf(name);
        if (!content.isEmpty()) WriteBytes(path, content.toStdString());
        const auto checkText = [&](const QString& text) {
            if (expected.endsWith('*')) {
                QVERIFY2(text.startsWith(expected.chopped(1) + path + "\". "), qPrintable(text));
                QVERIFY(text.endsWith('.'));
            } else {
                QCOMPARE(text, expected);
            }
        };

        // Before any picture: the window stays in its first state.
        OpenBy(route, path);
        QCOMPARE(errors_->texts.size(), 1);
        checkText(errors_->texts.front());
        QVERIFY(!form_->ImageLoaded);
        QVERIFY(!form_->AdvGlowButtonSave->isEnabled());
        QVERIFY(form_->Image1->Picture() == nullptr);
        QVERIFY(form_->Image2->Picture() == nullptr);

        // With a picture: picture, preview and "Save..." survive the failure.
        const PreviewRaster picture = GreyRamp(64, 16);
        OpenFile(BitmapFile(picture, QStringLiteral("good.bmp")));
        QCOMPARE(errors_->texts.size(), 1);
        form_->CurvyEdit2->setText(QStringLiteral("007"));
        OpenBy(route, path);
        QCOMPARE(errors_->texts.size(), 2);
        checkText(errors_->texts.back());
        QVERIFY(form_->ImageLoaded);
        QVERIFY(form_->AdvGlowButtonSave->isEnabled());
        QCOMPARE(CompareRasters(form_->Picture(), picture), "");
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 127, false)), "");
        QCOMPARE(form_->PreviewWidth, 64);
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("007"));  // settings not read
        ExpectNoWaitCursorLeft();
    }

    void badNumberOnFirstOpenShowsThePictureButNoPreview() {
        form_->CurvyEdit2->setText(QStringLiteral("abc"));
        const PreviewRaster picture = GreyRamp(32, 8);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        QCOMPARE(errors_->texts,
                 QStringList{QStringLiteral("''abc'' is not a valid integer value.")});
        QVERIFY(form_->ImageLoaded);
        QCOMPARE(CompareRasters(form_->Picture(), picture), "");
        QCOMPARE(form_->Image1->Picture(), &form_->Picture());
        QVERIFY(form_->Image2->Picture() == nullptr);
        QCOMPARE(form_->PreviewWidth, 0);
        QVERIFY(!form_->AdvGlowButtonSave->isEnabled());
        ExpectNoWaitCursorLeft();

        // Corrected and confirmed: the preview appears, "Save..." waits for
        // the next successful open.
        form_->CurvyEdit2->setText(QStringLiteral("10"));
        QTest::keyClick(form_->CurvyEdit2, Qt::Key_Return);
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 127, false)), "");
        QCOMPARE(form_->Image2->Picture(), &form_->Preview());
        QVERIFY(!form_->AdvGlowButtonSave->isEnabled());
        OpenFile(PathOf(QStringLiteral("ramp.bmp")));
        QVERIFY(form_->AdvGlowButtonSave->isEnabled());
    }

    void emptyBitmapLoadsAsAnEmptyPicture() {
        const QString path = PathOf(QStringLiteral("empty.bmp"));
        WriteBytes(path, {});
        OpenFile(path);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QVERIFY(form_->ImageLoaded);
        QVERIFY(form_->AdvGlowButtonSave->isEnabled());
        QVERIFY(form_->Preview().Empty());
        QCOMPARE(form_->PreviewWidth, 0);
        QVERIFY(form_->Image1->PictureRect().isEmpty());
    }

    void savesThePreviewAsCif() {
        const PreviewRaster picture = GreyRamp(40, 10);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        // Typed but not confirmed: the export reads and clamps it itself.
        form_->CurvyEdit2->setText(QStringLiteral("0"));
        ClickCheckBox(form_->AdvOfficeCheckBox1);
        const QString path = PathOf(QStringLiteral("Ünïcode out.cif"));
        QCOMPARE(SaveFile(path), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("1"));
        QVERIFY(form_->Settings.UsePolygons);
        QVERIFY(!form_->AdvProgress1->isVisible());
        ExpectNoWaitCursorLeft();

        // The file holds what the export makes of the preview on display.
        ConversionSettings settings;
        settings.PixelSizeUm = 1;
        settings.UsePolygons = true;
        const QString reference = PathOf(QStringLiteral("reference.cif"));
        pixoran::ExportCif(form_->Preview(), settings, QFile::encodeName(reference).toStdString(),
                           {});
        const std::string written = ReadBytes(path);
        QVERIFY(!written.empty());
        QCOMPARE(written, ReadBytes(reference));
    }

    // The mode choice sits in the free space between "Save..." and the
    // threshold, offers the threshold first (chosen), the two dithers and 2
    // to 16 grey levels, and stays beside "Save..." when the window widens.
    void modeChoiceBetweenSaveAndThreshold() {
        TForm1& f = *form_;
        QCOMPARE(f.AdvComboBox1->currentIndex(), 0);
        QCOMPARE(f.AdvComboBox1->currentText(), QStringLiteral("Threshold"));
        QCOMPARE(f.AdvComboBox1->count(), 18);
        QCOMPARE(f.AdvComboBox1->itemText(1), QStringLiteral("Floyd-Steinberg"));
        QCOMPARE(f.AdvComboBox1->itemText(2), QStringLiteral("Bayer 8 × 8"));
        QCOMPARE(f.AdvComboBox1->itemText(3), QStringLiteral("2 grey levels"));
        QCOMPARE(f.AdvComboBox1->itemText(17), QStringLiteral("16 grey levels"));
        for (QWidget* w :
             {static_cast<QWidget*>(f.AdvComboBox1), static_cast<QWidget*>(f.Label4)}) {
            QVERIFY(w->geometry().left() >= f.AdvGlowButtonSave->geometry().right() + 1);
            QVERIFY(w->geometry().right() < f.Label3->geometry().left());
            QVERIFY(w->geometry().right() < f.AdvTrackBar1->geometry().left());
        }
        QCOMPARE(f.Label4->text(), QStringLiteral("Mode:"));
        const QRect place = f.AdvComboBox1->geometry();
        f.resize(1300, 600);
        QCOMPARE(f.AdvComboBox1->geometry(), place);
    }

    // Each choice refreshes the preview with its mode, as the invert box
    // does; back on "Threshold" the preview is the threshold's again.
    void modeChoiceRefreshesThePreview() {
        const PreviewRaster picture = GreyRamp(64, 16);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        struct Choice {
            int index;
            MaskModeKind kind;
            int levels;
        };
        for (const Choice& choice :
             {Choice{2, MaskModeKind::Bayer, 0}, Choice{1, MaskModeKind::FloydSteinberg, 0},
              Choice{9, MaskModeKind::GreyLevels, 8}}) {
            form_->AdvComboBox1->setCurrentIndex(choice.index);
            QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
            MaskMode mode;
            mode.kind = choice.kind;
            mode.bayerSize = 8;
            if (choice.levels) mode.levels = choice.levels;
            PreviewRaster expected;
            ModePreview(picture, mode, expected);
            QCOMPARE(CompareRasters(form_->Preview(), expected), "");
            QCOMPARE(int(form_->PreviewMode().kind), int(choice.kind));
        }
        // Eight grey shades on display.
        std::set<uint32_t> shades;
        for (int32_t y = 0; y < picture.Height(); ++y)
            for (int32_t x = 0; x < picture.Width(); ++x)
                shades.insert(form_->Preview().Pixel(x, y));
        QCOMPARE(int(shades.size()), 8);
        // Invert and the slider keep the mode.
        form_->AdvComboBox1->setCurrentIndex(2);
        ClickCheckBox(form_->AdvOfficeCheckBox2);
        QTest::keyClick(form_->AdvTrackBar1, Qt::Key_Right);
        MaskMode bayer;
        bayer.kind = MaskModeKind::Bayer;
        bayer.threshold = 128;
        bayer.invert = true;
        PreviewRaster expected;
        ModePreview(picture, bayer, expected);
        QCOMPARE(CompareRasters(form_->Preview(), expected), "");
        form_->AdvComboBox1->setCurrentIndex(0);
        QCOMPARE(CompareRasters(form_->Preview(), ExpectedPreview(picture, 128, true)), "");
    }

    // A save writes the mode's layers: a dither as the black-and-white
    // preview's one layer, grey levels one layer each (CIF L1, L2, ...;
    // GDSII datatypes 0, 1, ... on layer 1), from the same kernels.
    void savesTheModesLayers_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("polygons");
        QTest::newRow("Floyd-Steinberg, CIF") << 1 << "fs.cif" << false;
        QTest::newRow("Bayer, GDSII polygons") << 2 << "bayer.gds" << true;
        QTest::newRow("8 levels, CIF") << 9 << "levels.cif" << false;
        QTest::newRow("5 levels, OASIS polygons") << 6 << "levels.oas" << true;
    }

    void savesTheModesLayers() {
        QFETCH(int, choice);
        QFETCH(QString, name);
        QFETCH(bool, polygons);
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
        const auto unset = qScopeGuard([] { qunsetenv("SOURCE_DATE_EPOCH"); });
        const PreviewRaster picture = GreyRamp(48, 12);
        OpenFile(BitmapFile(picture, QStringLiteral("logo ramp.bmp")));
        form_->AdvComboBox1->setCurrentIndex(choice);
        if (polygons) ClickCheckBox(form_->AdvOfficeCheckBox1);
        const QString path = PathOf(name);
        QCOMPARE(SaveFile(path), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));

        const MaskMode mode = form_->PreviewMode();
        ConversionSettings settings;
        settings.PixelSizeUm = 10;
        settings.UsePolygons = polygons;
        LayoutSettings layout;
        layout.format = *FormatFromFileName(name.toStdString());
        layout.cellName = "logo_ramp";
        const std::string reference =
            QFile::encodeName(PathOf(QStringLiteral("reference"))).toStdString();
        if (IsSingleMask(mode)) {
            PreviewRaster preview;
            ModePreview(picture, mode, preview);
            pixoran::ExportLayout(preview, settings, layout, reference, {});
        } else {
            layout.layers = LevelLayers(layout.format, {}, ModeLayerCount(mode), false);
            RasterToneRows tones(picture, mode);
            pixoran::ExportLayers(tones, ModeLayers(mode), settings, GeometryOf(settings), layout,
                                  reference, {});
        }
        const std::string written = ReadBytes(path);
        QVERIFY(!written.empty());
        QCOMPARE(written, ReadBytes(QString::fromStdString(reference)));
        if (choice == 9) {
            for (int k = 1; k <= 7; ++k)
                QVERIFY(written.find("L L" + std::to_string(k) + ";") != std::string::npos);
        }
    }

    // The format follows the typed extension, else the chosen filter; the
    // bytes are those of the library's export with the same settings.
    void savesInTheFormatOfTheExtensionOrTheFilter_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("format");
        QTest::newRow("gds extension") << "out.gds" << 1 << int(LayoutFormat::Gdsii);
        QTest::newRow("oasis extension, any case") << "out.OASIS" << 1 << int(LayoutFormat::Oasis);
        QTest::newRow("extension beats filter") << "out.cif" << 3 << int(LayoutFormat::Cif);
        QTest::newRow("GDSII filter") << "out" << 2 << int(LayoutFormat::Gdsii);
        QTest::newRow("OASIS filter") << "out.txt" << 3 << int(LayoutFormat::Oasis);
        QTest::newRow("CIF filter") << "out" << 1 << int(LayoutFormat::Cif);
    }

    void savesInTheFormatOfTheExtensionOrTheFilter() {
        QFETCH(QString, name);
        QFETCH(int, filter);
        QFETCH(int, format);
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
        const auto unset = qScopeGuard([] { qunsetenv("SOURCE_DATE_EPOCH"); });
        OpenFile(BitmapFile(GreyRamp(24, 6), QStringLiteral("logo ramp.bmp")));
        ClickCheckBox(form_->AdvOfficeCheckBox1);
        const QString path = PathOf(name);
        form_->SaveDialog1->FilterIndex = filter;
        QCOMPARE(SaveFile(path), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));

        ConversionSettings settings;
        settings.PixelSizeUm = form_->Settings.PixelSizeUm;
        settings.UsePolygons = true;
        LayoutSettings layout;
        layout.format = static_cast<LayoutFormat>(format);
        layout.cellName = "logo_ramp";
        const QString reference = PathOf(QStringLiteral("reference"));
        pixoran::ExportLayout(form_->Preview(), settings, layout,
                              QFile::encodeName(reference).toStdString(), {});
        const std::string written = ReadBytes(path);
        QVERIFY(!written.empty());
        QCOMPARE(written, ReadBytes(reference));
    }

    // GDSII holds 8190 points in a boundary: a larger budget is lowered for
    // the save and the box shows the value used. CIF keeps it.
    void gdsiiSaveLowersTheNodeBudgetAndShowsIt() {
        OpenFile(BitmapFile(GreyRamp(8, 8), QStringLiteral("ramp.bmp")));
        ClickCheckBox(form_->AdvOfficeCheckBox1);
        form_->CurvyEdit1->setText(QStringLiteral("30000"));
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.cif"))), 1);
        QCOMPARE(form_->CurvyEdit1->text(), QStringLiteral("30000"));
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.gds"))), 1);
        QCOMPARE(form_->CurvyEdit1->text(), QStringLiteral("8191"));
        QCOMPARE(form_->Settings.MaxPolygonNodes, 8191);
        QVERIFY(errors_->texts.isEmpty());
    }

    void saveDoesNothingWithoutPictureOrWhenCancelled() {
        const QString path = PathOf(QStringLiteral("out.cif"));
        QCOMPARE(SaveFile(path), 0);  // no picture: not even the dialog
        QVERIFY(!QFile::exists(path));

        OpenFile(BitmapFile(GreyRamp(8, 8), QStringLiteral("ramp.bmp")));
        form_->CurvyEdit2->setText(QStringLiteral("007"));
        form_->SaveDialog1->Runner = [](TFileDialog&) { return false; };
        form_->AdvGlowButton2Click();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("007"));
        QVERIFY(errors_->texts.isEmpty());
        ExpectNoWaitCursorLeft();
    }

    void failedSaveShowsItsError_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pixelSize");
        QTest::addColumn<QString>("nodes");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expectedStart");
        QTest::newRow("missing folder") << "missing/out.cif"
                                        << "10"
                                        << "200" << 8 << "Cannot create file \"";
        // 2148 pixels × 1000000 CIF units exceed the 32-bit coordinates.
        QTest::newRow("too large for the pixel size")
            << "big.cif"
            << "10000"
            << "200" << 2148 << "The picture is too large for a pixel size of 10000 um";
        QTest::newRow("bad number") << "bad.cif"
                                    << "10"
                                    << "2x" << 8 << "''2x'' is not a valid integer value.";
    }

    void failedSaveShowsItsError() {
        QFETCH(QString, name);
        QFETCH(QString, pixelSize);
        QFETCH(QString, nodes);
        QFETCH(int, width);
        QFETCH(QString, expectedStart);
        OpenFile(BitmapFile(GreyRamp(width, 2), QStringLiteral("picture.bmp")));
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        form_->CurvyEdit2->setText(pixelSize);
        form_->CurvyEdit1->setText(nodes);
        QSignalSpy shown(form_->AdvProgress1, &QProgressBar::valueChanged);
        const QString path = PathOf(name);
        QCOMPARE(SaveFile(path), 1);
        QCOMPARE(errors_->texts.size(), 1);
        QVERIFY2(errors_->texts.front().startsWith(expectedStart),
                 qPrintable(errors_->texts.front()));
        QVERIFY(errors_->texts.front().endsWith('.'));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!form_->AdvProgress1->isVisible());
        QCOMPARE(shown.count(), 1);  // shown at 0, then hidden again
        QVERIFY(form_->AdvGlowButtonSave->isEnabled());
        ExpectNoWaitCursorLeft();
    }

    void showsTheProgressPositions_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("polygons");
        QTest::addColumn<QList<int>>("positions");
        QList<int> everyFourth{0};
        for (int row = 3; row < 100; row += 4) everyFourth << row;
        QTest::newRow("box mode, 100 rows") << 100 << false << everyFourth;
        QTest::newRow("box mode, 1 row") << 1 << false << QList<int>{0};
        QTest::newRow("polygon mode, 1 row") << 1 << true << QList<int>{0, 20};
        QTest::newRow("box mode, 2 rows") << 2 << false << QList<int>{0, 50};
        QTest::newRow("polygon mode, 2 rows") << 2 << true << QList<int>{0, 10, 60};
    }

    void showsTheProgressPositions() {
        QFETCH(int, height);
        QFETCH(bool, polygons);
        QFETCH(QList<int>, positions);
        OpenFile(BitmapFile(GreyRamp(5, height), QStringLiteral("ramp.bmp")));
        if (polygons) ClickCheckBox(form_->AdvOfficeCheckBox1);
        QList<int> seen;
        bool visibleUnderWaitCursor = true;
        connect(form_->AdvProgress1, &QProgressBar::valueChanged, this, [&](int position) {
            seen << position;
            visibleUnderWaitCursor =
                visibleUnderWaitCursor && form_->AdvProgress1->isVisible() && WaitCursorShown();
        });
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.cif"))), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QCOMPARE(seen, positions);
        QVERIFY(visibleUnderWaitCursor);
        QVERIFY(!form_->AdvProgress1->isVisible());
        ExpectNoWaitCursorLeft();
    }

    void exportWithoutFileNameReturnsFalseQuietly() {
        OpenFile(BitmapFile(GreyRamp(4, 4), QStringLiteral("ramp.bmp")));
        QVERIFY(!form_->ExportCif(QString()));
        QVERIFY(!form_->AdvProgress1->isVisible());
        QVERIFY(errors_->texts.isEmpty());
    }

    void aLongSaveTellsItsTimeOnTheBar() {
        OpenFile(BitmapFile(GreyRamp(5, 100), QStringLiteral("ramp.bmp")));
        QStringList shown;  // the bar's text as each position arrives
        connect(form_->AdvProgress1, &QProgressBar::valueChanged, this, [&](int position) {
            shown << (form_->AdvProgress1->isTextVisible() ? form_->AdvProgress1->text()
                                                           : QStringLiteral("-"));
            // The export takes its time: more than a second at the first step.
            if (position == 3) QThread::msleep(1100);
        });
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.cif"))), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QCOMPARE(shown.size(), 26);
        // Nothing in the first second; from then on the time, and the rest at
        // the pace so far (about 1.1 s for 3 %: some 36 s).
        QCOMPARE(shown[0], QStringLiteral("-"));
        QCOMPARE(shown[1], QStringLiteral("-"));
        QVERIFY2(shown[2].startsWith(QStringLiteral("0:01 elapsed, about 0:")),
                 qPrintable(shown[2]));
        QVERIFY2(shown[2].endsWith(QStringLiteral(" left")), qPrintable(shown[2]));
        QVERIFY2(shown.last().startsWith(QStringLiteral("0:01 elapsed, about 0:0")),
                 qPrintable(shown.last()));
        // The next save starts without text again.
        QVERIFY(!form_->AdvProgress1->isTextVisible());
    }

    void keysPressTheButtonsAndCloseTheWindow() {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        QCOMPARE(form_->AdvGlowButtonOpen->ToolTipText(), QStringLiteral("Open bitmap (Ctrl+O)"));
        QCOMPARE(form_->AdvGlowButtonSave->ToolTipText(),
                 QStringLiteral("Save as CIF file (Ctrl+S)"));
        int opens = 0, saves = 0;
        const QString picture = BitmapFile(GreyRamp(8, 8), QStringLiteral("ramp.bmp"));
        form_->OpenPictureDialog1->Runner = [&](TFileDialog& dialog) {
            ++opens;
            dialog.FileName = picture;
            return true;
        };
        form_->SaveDialog1->Runner = [&](TFileDialog&) {
            ++saves;
            return false;
        };
        // "Save..." is disabled: its key does nothing either.
        QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(saves, 0);
        QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(opens, 1);
        QVERIFY(form_->ImageLoaded);
        // From an edit box as from anywhere in the window.
        form_->CurvyEdit2->setFocus();
        QTest::keyClick(form_->CurvyEdit2, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(saves, 1);
        QCOMPARE(form_->CurvyEdit2->text(), QStringLiteral("10"));
        QTest::keyClick(form_.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!form_->isVisible());
        QVERIFY(errors_->texts.isEmpty());
    }

    void remembersFoldersAndPlaceBetweenRuns() {
        const QString pictures = PathOf(QStringLiteral("pictures"));
        const QString masks = PathOf(QStringLiteral("masks"));
        QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(masks));
        const QString picture = pictures + QStringLiteral("/chip.bmp");
        WriteBitmap(GreyRamp(40, 10), picture);
        const QRect place(40, 50, 700, 480);
        {
            std::unique_ptr<TForm1> first = WindowWithStore();
            QVERIFY(QTest::qWaitForWindowExposed(first.get()));
            QVERIFY(first->OpenPictureDialog1->InitialDir.isEmpty());
            first->OpenPictureDialog1->Runner = [&](TFileDialog& dialog) {
                dialog.FileName = picture;
                return true;
            };
            first->AdvGlowButton1aClick();
            first->SaveDialog1->Runner = [&](TFileDialog& dialog) {
                dialog.FileName = masks + QStringLiteral("/chip.cif");
                return true;
            };
            first->AdvGlowButton2Click();
            QVERIFY(QFile::exists(masks + QStringLiteral("/chip.cif")));
            // Settings changed in this run are not kept.
            first->CurvyEdit2->setText(QStringLiteral("5"));
            QTest::keyClick(first->AdvTrackBar1, Qt::Key_PageUp);
            first->setGeometry(place);
            QVERIFY(first->close());
        }
        QVERIFY(errors_->texts.isEmpty());

        std::unique_ptr<TForm1> second = WindowWithStore();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        QCOMPARE(second->geometry(), place);
        QCOMPARE(second->OpenPictureDialog1->InitialDir, pictures);
        QVERIFY(second->OpenPictureDialog1->FileName.isEmpty());
        // Laid out for the size it has, as on any resize.
        QCOMPARE(second->Image1->geometry(), QRect(8, 8, 338, 399));
        QCOMPARE(second->CurvyEdit2->text(), QStringLiteral("10"));
        QCOMPARE(second->AdvTrackBar1->value(), 127);
        QVERIFY(!second->ImageLoaded);

        // The save folder serves when the picture's own folder is gone.
        const QString elsewhere = PathOf(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        WriteBitmap(GreyRamp(40, 10), elsewhere + QStringLiteral("/wafer.bmp"));
        second->OpenFromCommandLine(elsewhere + QStringLiteral("/wafer.bmp"));
        QVERIFY(QDir(elsewhere).removeRecursively());
        QString offered;
        second->SaveDialog1->Runner = [&](TFileDialog& dialog) {
            offered = dialog.FileName;
            return false;
        };
        second->AdvGlowButton2Click();
        QCOMPARE(offered, masks + QStringLiteral("/wafer.cif"));
        QVERIFY(errors_->texts.isEmpty());
    }

    void saveDialogStartsBesideThePictureUnderItsName() {
        QStringList offered;
        const auto saveAs = [&](const QString& chosen) {
            form_->SaveDialog1->Runner = [&offered, chosen](TFileDialog& dialog) {
                offered << dialog.FileName;
                if (chosen.isEmpty()) return false;
                dialog.FileName = chosen;
                return true;
            };
            form_->AdvGlowButton2Click();
        };
        QVERIFY(QDir().mkpath(PathOf(QStringLiteral("out"))));
        OpenFile(BitmapFile(GreyRamp(8, 8), QStringLiteral("scan.old.bmp")));
        saveAs({});  // cancelled: the next save starts as this one did
        saveAs(PathOf(QStringLiteral("out/mask.cif")));
        saveAs({});  // the same picture again: where it went last
        OpenFile(BitmapFile(GreyRamp(8, 8), QStringLiteral("second.BMP")));
        saveAs({});
        // The extension is the one of the format chosen last.
        form_->SaveDialog1->FilterIndex = 2;
        OpenFile(PathOf(QStringLiteral("second.BMP")));
        saveAs({});
        QCOMPARE(offered,
                 (QStringList{
                     PathOf(QStringLiteral("scan.old.cif")), PathOf(QStringLiteral("scan.old.cif")),
                     PathOf(QStringLiteral("out/mask.cif")), PathOf(QStringLiteral("second.cif")),
                     PathOf(QStringLiteral("second.gds"))}));
        QVERIFY(QFile::exists(PathOf(QStringLiteral("out/mask.cif"))));
        QVERIFY(errors_->texts.isEmpty());
    }

    void bothViewsZoomMoveAndReturnTogether() {
        const PreviewRaster picture = GreyRamp(300, 200);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        const QRect fitted = form_->Image1->PictureRect();
        QCOMPARE(fitted, QRect(0, 0, 491, 327));
        const QImage before1 = form_->Image1->grab().toImage();
        const QImage before2 = form_->Image2->grab().toImage();

        // Zoomed over the preview: both views show the same part.
        const QPointF pointer(200, 100);
        const std::optional<QPoint> under = form_->Image2->PixelAt(pointer);
        CtrlWheel(form_->Image2, pointer, 3);
        QVERIFY(!form_->Image1->Zoom().fitted);
        QCOMPARE(form_->Image1->Zoom(), form_->Image2->Zoom());
        QCOMPARE(form_->Image1->Zoom().scale, 4.0);
        QCOMPARE(form_->Image1->PictureRect(), form_->Image2->PictureRect());
        QCOMPARE(form_->Image2->PixelAt(pointer), under);
        QCOMPARE(form_->Image1->PixelAt(pointer), under);

        // Dragged on the picture: both move.
        const ViewZoom zoomed = form_->Image1->Zoom();
        QTest::mousePress(form_->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        QTest::mouseMove(form_->Image1, QPoint(260, 180));
        QTest::mouseRelease(form_->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(260, 180));
        QCOMPARE(form_->Image1->Zoom().origin, zoomed.origin + QPointF(10, 5));
        QCOMPARE(form_->Image2->Zoom(), form_->Image1->Zoom());

        // A new threshold keeps the zoom, so the pixels can be watched.
        QTest::keyClick(form_->AdvTrackBar1, Qt::Key_PageUp);
        QCOMPARE(form_->Image2->Zoom(), form_->Image1->Zoom());
        QVERIFY(!form_->Image2->Zoom().fitted);
        QTest::keyClick(form_->AdvTrackBar1, Qt::Key_PageDown);

        // A double click gives back exactly the fitted views of before.
        QTest::mouseDClick(form_->Image2, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QVERIFY(form_->Image1->Zoom().fitted && form_->Image2->Zoom().fitted);
        QCOMPARE(form_->Image1->PictureRect(), fitted);
        QCOMPARE(form_->Image2->PictureRect(), fitted);
        QCOMPARE(form_->Image1->geometry(), QRect(8, 8, 491, 477));
        QCOMPARE(form_->Image2->geometry(), QRect(507, 8, 491, 477));
        QCOMPARE(form_->Image1->grab().toImage(), before1);
        QCOMPARE(form_->Image2->grab().toImage(), before2);

        // A new picture is shown whole.
        CtrlWheel(form_->Image1, pointer, 1);
        QVERIFY(!form_->Image1->Zoom().fitted);
        OpenFile(PathOf(QStringLiteral("ramp.bmp")));
        QVERIFY(form_->Image1->Zoom().fitted && form_->Image2->Zoom().fitted);
    }

    void viewsTellAboutThePixelUnderThePointer() {
        QVERIFY(form_->ViewInfoText(QPoint(0, 0)).isEmpty());  // no picture yet
        const PreviewRaster picture = GreyRamp(256, 4);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        // Pixel 100 has brightness 100: black at threshold 127.
        QCOMPARE(form_->ViewInfoText(QPoint(100, 2)),
                 QStringLiteral("256 × 4 pixels, 2560 × 40 µm at 10 µm per pixel\n"
                                "Pixel 100, 2: brightness 100, black"));
        // The pixel size as a save would take it, typed but not confirmed.
        form_->CurvyEdit2->setText(QStringLiteral("0"));
        QCOMPARE(form_->ViewInfoText(QPoint(200, 0)),
                 QStringLiteral("256 × 4 pixels, 256 × 4 µm at 1 µm per pixel\n"
                                "Pixel 200, 0: brightness 200, white"));
        QCOMPARE(form_->ViewInfoText(std::nullopt),
                 QStringLiteral("256 × 4 pixels, 256 × 4 µm at 1 µm per pixel"));
    }

    void staysDrawnButTakesNoInputWhileWorking() {
        const QString picture = BitmapFile(GreyRamp(5, 100), QStringLiteral("ramp.bmp"));
        const std::unique_ptr<QMimeData> drag = FileDrag(picture);
        // Layout work waiting in the queue is done during the operations,
        // with no event loop run meanwhile.
        LayoutCounter label(form_->Label1);
        form_->OpenPictureDialog1->Runner = [&](TFileDialog& dialog) {
            dialog.FileName = picture;
            PostLayoutRequest(form_->Label1);
            return true;
        };
        form_->AdvGlowButton1aClick();
        QVERIFY(form_->ImageLoaded);
        QCOMPARE(label.layouts, 1);

        // Saving: the button under the mouse loses its glow; at each step of
        // the bar waiting layout work is done; drops and timers wait.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(form_->AdvGlowButtonSave, &enter);
        QVERIFY(form_->AdvGlowButtonSave->Hovered());
        bool hoveredDuringSave = false, dropTaken = false;
        int steps = 0;
        connect(form_->AdvProgress1, &QProgressBar::valueChanged, this, [&](int) {
            ++steps;
            hoveredDuringSave = hoveredDuringSave || form_->AdvGlowButtonSave->Hovered();
            dropTaken = dropTaken || form_->FormDragOver(*drag);
            PostLayoutRequest(form_->Label1);
        });
        bool timerFired = false;
        QTimer::singleShot(1, this, [&] { timerFired = true; });
        label.layouts = 0;
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.cif"))), 1);
        QVERIFY(errors_->texts.isEmpty());
        QCOMPARE(steps, 26);  // shown at 0, then 25 updates
        QVERIFY(!hoveredDuringSave);
        QVERIFY(!dropTaken);
        QCOMPARE(label.layouts, steps);
        QVERIFY(!timerFired);
        // After the work, all is handled as usual.
        QVERIFY(form_->FormDragOver(*drag));
        QTRY_VERIFY(timerFired);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
