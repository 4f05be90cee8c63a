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
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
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
    // The preview comes straight from the threshold kernel, without a window. A mismatch in a test
    // therefore points to the settings or the picture the window passed on, not to the kernel's
    // own arithmetic.
    PreviewRaster preview;
    ThresholdPass(picture, preview, threshold, invert);
    return preview;
}

// The ways a picture file reaches the window.
enum class Route { Dialog, Drop, DropOnEditBox, CommandLine };

// The names go into the tags of data rows, so a failure tells which way of opening it concerns.
// Each enumerator needs its own case, since one without would give an empty tag.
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
    // The path is set as text as well as a URL. An edit box would take the text into its content,
    // so this drag also shows whether the window gets hold of the file before the box does.
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(path)});
    data->setText(path);
    return data;
}

// Drags `data` onto `target` and drops it there; false when the drag was
// refused (no drop is made then).
bool DragAndDrop(QWidget* target, const QMimeData& data) {
    const QPoint at = target->rect().center();
    // The event only points to the mime data. Since sendEvent returns after the handlers have run,
    // the data has to live just as long as this function's call, and a temporary will do.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Waits until the save under way, if any, has ended: its bar is gone.
void WaitForSaveEnd(const WindowControls& ui) {
    // The hidden bar is the only sign used, so a save that never began passes at once. Call this
    // right after savePicture, which has shown the bar by then if a save started. QVERIFY leaves
    // only this helper on a timeout: the failure is recorded, but the calling test runs on.
    QVERIFY(QTest::qWaitFor([&] { return !ui.progress->isVisible(); }, 60000));
}

// Waits until an open started on the window's worker has ended.
void WaitForOpenEnd(const MainWindow& window) {
    // Covers the reading of the picture only. A preview built on a worker may still be pending
    // afterwards and has its own wait, through isPreviewPending.
    QVERIFY(QTest::qWaitFor([&] { return !window.isBusy(); }, 60000));
}

// Whether `target` would take a drop of `data` dragged over it.
bool DragTaken(QWidget* target, const QMimeData& data) {
    // Only the enter event is sent, never the drop, so the question changes no picture and can be
    // asked in the middle of a save.
    QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}

// Sends all notches in one event, at 120 units each, as a quickly turned wheel does. The position
// matters, because the zoom keeps the picture pixel under it in place.
void CtrlWheel(QWidget* view, QPointF at, int notches) {
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
}

// Counts the layout requests a widget receives.
class LayoutCounter : public QObject {
  public:
    // Watches from outside through an event filter, so the widget needs no subclass. Qt removes
    // the filter by itself when this object is destroyed.
    explicit LayoutCounter(QWidget* widget) { widget->installEventFilter(this); }
    int layouts = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++layouts;
        // False passes the event on, so the widget still does its layout and counting changes
        // nothing.
        return false;
    }
};

// Asks `widget` to be laid out again, as the window system and Qt do through
// the event queue.
void PostLayoutRequest(QWidget* widget) {
    // The event queue takes ownership of a posted event and deletes it after delivery, so it has
    // to come from new and must not be touched again here.
    QCoreApplication::postEvent(widget, new QEvent(QEvent::LayoutRequest));
}

}  // namespace

// Lets a QVariant hold a Route, which addColumn and QFETCH need for the "route" columns. The macro
// has to stand outside any namespace and class, and before the first use of the type in such a
// column.
Q_DECLARE_METATYPE(Route)

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // Holds all files of one test: pictures, saved masks, references and the settings store.
    // Resetting it deletes the folder with its content, so nothing carries over to the next test.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> window_;
    // Points to controls owned by window_, so it is built after the window and must be reset
    // before it.
    std::unique_ptr<WindowControls> ui_;
    // Collects the texts and captions of the errors the window reports, for the tests to compare.
    // It exists before the window is made and until the window is gone.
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
        // The runner answers in place of the dialog. It holds its own copy of the path because it
        // stays installed after this function has returned, and a later "Open..." would run it
        // again.
        window_->openDialog().Runner = [path](FileDialog& dialog) {
            // The wait cursor comes only after the dialog was confirmed.
            if (QGuiApplication::overrideCursor() != nullptr) return false;
            dialog.FileName = path;
            return true;
        };
        // A real click, so the button's own wiring is tested too. The dialog is answered within
        // the click, but the file is read on a worker, hence the wait that follows.
        QTest::mouseClick(ui_->openButton, Qt::LeftButton);
        WaitForOpenEnd(*window_);
    }

    // Opens `path` by `route`, as a user would.
    void OpenBy(Route route, const QString& path) {
        switch (route) {
            case Route::Dialog:
                OpenFile(path);
                break;
            case Route::Drop:
                // The mime data is a temporary that is gone after this statement, while the worker
                // may still be reading. The window must have taken the path out of it during the
                // drop.
                QVERIFY(DragAndDrop(window_.get(), *FileDrag(path)));
                break;
            case Route::DropOnEditBox:
                // The box is a child of the window and handles text drops of its own, so this
                // route shows that a file dropped there opens as a picture.
                QVERIFY(DragAndDrop(ui_->maxNodes, *FileDrag(path)));
                break;
            case Route::CommandLine:
                // Calls the function directly with the path; no second process is started.
                window_->openPictureFile(path);
                break;
        }
        WaitForOpenEnd(*window_);
    }

    // A window with its own settings store in the test folder.
    std::unique_ptr<MainWindow> WindowWithStore() {
        // Each window made here gets its own QSettings object on the same file in the test folder,
        // so a second window reads what the first one stored. The user's real settings are not
        // involved.
        auto store = std::make_unique<QSettings>(PathOf(QStringLiteral("settings.ini")),
                                                 QSettings::IniFormat);
        auto form = std::make_unique<MainWindow>(std::move(store));
        form->show();
        return form;
    }

    // Clicks "Save..." (the handler, so the guard for "no picture" is reached
    // too) and confirms the dialog with `path`. Returns how often the dialog ran.
    int SaveFile(const QString& path) {
        int runs = 0;
        window_->saveDialog().Runner = [path, &runs](FileDialog& dialog) {
            ++runs;
            if (QGuiApplication::overrideCursor() != nullptr) return false;
            dialog.FileName = path;
            return true;
        };
        // The handler is called directly because a click on a disabled button would not reach it.
        // The dialog has been answered when this returns, so the count is final, while the writing
        // may still go on.
        window_->savePicture();
        WaitForSaveEnd(*ui_);
        return runs;
    }

    // Clicks the box itself: a check box takes clicks on its box and caption only.
    static void ClickCheckBox(QCheckBox* box) {
        // The click goes near the left edge, onto the box, since the middle of a wide check box
        // can lie to the right of its caption, where a click has no effect.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(7, box->height() / 2));
    }

    void ExpectNoWaitCursorLeft() {
        // Two separate moments are checked: now, and each time an error was reported, for which
        // the recorder kept a flag. A cursor put back only after the error was closed would pass
        // the first check but not the second.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        for (bool restored : errors_->cursorRestored) QVERIFY(restored);
    }

  private slots:
    // Runs before every test and again before each data row, so all of them start with a new
    // window at its default settings. The wait until it is exposed makes sure the layout is done
    // before any position is compared.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        errors_ = std::make_unique<RecordedErrors>();
        window_ = std::make_unique<MainWindow>();
        ui_ = std::make_unique<WindowControls>(*window_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() {
        // Everything goes in the opposite order of init: the control pointers before the window
        // they point into, the window before the recorder it reports to, and the folder last, when
        // no window uses its files any more. QtTest calls this after a failed test as well.
        ui_.reset();
        window_.reset();
        errors_.reset();
        dir_.reset();
        // Checked after the window is destroyed, so an override cursor left behind by any test is
        // noticed there and not in the next one.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void startsWithTheDescribedWindow() {
        MainWindow& w = *window_;
        QCOMPARE(w.windowTitle(), QStringLiteral("Pixoran 4.0"));
        QCOMPARE(w.size(), QSize(1006, 558));
        QVERIFY(!w.windowIcon().isNull());
        QCOMPARE(w.font().pixelSize(), 11);

        QCOMPARE(ui_->openButton->text(), QStringLiteral("Open..."));
        QCOMPARE(ui_->saveButton->text(), QStringLiteral("Save..."));
        // The shortcut shown in brackets belongs to the text, so a changed key has to be changed
        // here too.
        QCOMPARE(ui_->openButton->ToolTipText(), QStringLiteral("Open bitmap (Ctrl+O)"));
        QCOMPARE(ui_->saveButton->ToolTipText(),
                 QStringLiteral("Save as CIF, GDSII or OASIS file (Ctrl+S)"));
        QVERIFY(ui_->openButton->isEnabled());
        QVERIFY(!ui_->saveButton->isEnabled());
        QCOMPARE(ui_->threshold->minimum(), 0);
        QCOMPARE(ui_->threshold->maximum(), 255);
        QCOMPARE(ui_->threshold->value(), 127);
        QCOMPARE(ui_->threshold->singleStep(), 1);
        QCOMPARE(ui_->threshold->pageStep(), 32);
        QVERIFY(!ui_->polygons->isChecked());
        QVERIFY(!ui_->invert->isChecked());
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("10"));
        QCOMPARE(ui_->maxNodes->text(), QStringLiteral("200"));
        QCOMPARE(ui_->maxNodes->maxLength(), 32767);  // Qt's largest: no limit of ours
        QVERIFY(ui_->maxNodes->validator() == nullptr);
        QVERIFY(!ui_->progress->isVisible());
        QCOMPARE(ui_->progress->minimum(), 0);
        QCOMPARE(ui_->progress->maximum(), 100);

        // At its start size the window shows its controls where they always
        // were.
        const struct {
            QWidget* widget;
            QRect place;
        } places[] = {
            {ui_->openButton, QRect(19, 6, 121, 53)},  {ui_->saveButton, QRect(163, 6, 121, 53)},
            {ui_->mode, QRect(298, 35, 114, 24)},      {ui_->threshold, QRect(424, 33, 150, 26)},
            {ui_->invert, QRect(610, 10, 120, 20)},    {ui_->polygons, QRect(610, 39, 120, 20)},
            {ui_->pixelSize, QRect(736, 35, 100, 24)}, {ui_->maxNodes, QRect(872, 35, 100, 24)},
        };
        // mapTo gives the position within the window however deeply the control is nested, so the
        // table holds window coordinates throughout.
        for (const auto& [widget, place] : places)
            QCOMPARE(QRect(widget->mapTo(&w, QPoint()), widget->size()), place);
        // Only the top left corner is fixed for captions. Their width depends on the font, so it
        // is compared with what the text needs instead of a number.
        const struct {
            QLabel* caption;
            QPoint at;
        } captions[] = {{ui_->modeCaption, QPoint(298, 14)},
                        {ui_->thresholdCaption, QPoint(424, 14)},
                        {ui_->pixelSizeCaption, QPoint(736, 14)},
                        {ui_->maxNodesCaption, QPoint(872, 14)}};
        for (const auto& [caption, at] : captions) {
            QCOMPARE(caption->mapTo(&w, QPoint()), at);
            // The whole caption shows.
            QVERIFY2(caption->width() >= caption->sizeHint().width(), qPrintable(caption->text()));
        }

        // No preview at start-up and the settings at their values at creation.
        QVERIFY(!w.hasPicture());
        // Null pointers, not empty rasters: a view without a picture points at nothing until the
        // first open.
        QVERIFY(ui_->pictureView->Picture() == nullptr);
        QVERIFY(ui_->previewView->Picture() == nullptr);
        // The box shows 10 but the settings still hold 1. The boxes are read only by a refresh, an
        // open or a save, so until then the settings keep the values they were created with.
        QCOMPARE(w.settings().PixelSizeUm, 1);
        QCOMPARE(w.settings().ThresholdLevel, 127);
        QCOMPARE(w.settings().MaxPolygonNodes, 200);
        QVERIFY(errors_->texts.isEmpty());

        // The filter is kept as pairs split by "|", with a semicolon at the end of the first
        // pattern list. Configure turns it into Qt's form when the dialog is set up.
        QCOMPARE(
            w.openDialog().Filter,
            QStringLiteral("All (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico)|*.gif;*.png;"
                           "*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.ico;|GIF Image (*.gif)|*.gif|"
                           "Portable Network Graphics (*.png)|*.png|JPEG Image File (*.jpg)|*.jpg|"
                           "JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|TIFF Images "
                           "(*.tif)|*.tif|TIFF Images (*.tiff)|*.tiff|Icons (*.ico)|*.ico"));
        QVERIFY(w.openDialog().DefaultExt.isEmpty());
        QVERIFY(w.openDialog().Title.isEmpty());
        QCOMPARE(w.saveDialog().Title, QStringLiteral("Save as..."));
        // CIF first, as always; GDSII and OASIS after it.
        QCOMPARE(w.saveDialog().Filter,
                 QStringLiteral("CIF files (*.cif)|*.cif|GDSII files (*.gds)|*.gds;*.gds2;*.gdsii|"
                                "OASIS files (*.oas)|*.oas;*.oasis"));
        // Matches the first filter entry; the extension in use follows the format chosen later.
        QCOMPARE(w.saveDialog().DefaultExt, QStringLiteral("cif"));
    }

    // The strip takes 65 pixels, so the panel is 558 - 65 = 493 high. Margins of 8 all round and
    // between the views leave 1006 - 24 = 982 for two views of 491, and a height of 493 - 16 =
    // 477.
    void laysTheViewsOut_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QRect>("image1");
        QTest::addColumn<QRect>("image2");
        QTest::newRow("at creation") << QSize(1006, 558) << QSize(1006, 493)
                                     << QRect(8, 8, 491, 477) << QRect(507, 8, 491, 477);
        // Odd width: the left view takes the odd pixel.
        QTest::newRow("odd width") << QSize(1007, 558) << QSize(1007, 493) << QRect(8, 8, 492, 477)
                                   << QRect(508, 8, 491, 477);
        // 1200 - 24 = 1176 gives two views of 588, and 700 - 65 - 16 = 619 is their height.
        QTest::newRow("wider") << QSize(1200, 700) << QSize(1200, 635) << QRect(8, 8, 588, 619)
                               << QRect(604, 8, 588, 619);
    }

    void laysTheViewsOut() {
        QFETCH(QSize, client);
        QFETCH(QSize, panel);
        QFETCH(QRect, image1);
        QFETCH(QRect, image2);
        window_->resize(client);
        // A resize may take effect only once events are processed, so the size is polled. The
        // geometry checks below rely on the new size being in place.
        QTRY_COMPARE(window_->size(), client);
        QCOMPARE(ui_->pictureView->parentWidget()->size(), panel);
        // The panel starts right below the strip, whose height of 65 stays the same at every
        // window size.
        QCOMPARE(ui_->pictureView->parentWidget()->pos(), QPoint(0, 65));
        QCOMPARE(ui_->pictureView->geometry(), image1);
        QCOMPARE(ui_->previewView->geometry(), image2);
        // The progress bar and its Cancel lie over the panel's lowest 17 pixels.
        if (panel.height() >= 17)
            QCOMPARE(ui_->progress->parentWidget()->geometry(),
                     QRect(0, panel.height() - 17, panel.width(), 17));
        if (panel.height() < 16) {
            QVERIFY(ui_->pictureView->rect().isEmpty());
            QVERIFY(ui_->previewView->rect().isEmpty());
        }
        QVERIFY(errors_->texts.isEmpty());
    }

    // Made as small as it goes, the window keeps every control of the strip
    // whole and apart, and views with an area.
    void hasAMinimumSizeAtWhichNothingOverlaps() {
        // Asks for less than the window allows, and Qt raises the request to the minimum size. The
        // test needs no number for that minimum, only that it is narrower than the 1006 of the
        // start size.
        window_->resize(200, 75);
        QTRY_COMPARE(window_->size(), window_->minimumSize());
        QVERIFY(window_->width() < 1006);
        const QList<QWidget*> controls{
            ui_->openButton,       ui_->saveButton,       ui_->mode,
            ui_->threshold,        ui_->invert,           ui_->polygons,
            ui_->pixelSize,        ui_->maxNodes,         ui_->modeCaption,
            ui_->thresholdCaption, ui_->pixelSizeCaption, ui_->maxNodesCaption};
        // Positions are taken in window coordinates, because controls with different parents could
        // not be compared by their own geometry.
        const auto place = [&](QWidget* widget) {
            return QRect(widget->mapTo(window_.get(), QPoint()), widget->size());
        };
        // Each control is compared with all the others, captions included, so a control added to
        // the strip needs to join the list above to be covered.
        for (QWidget* control : controls) {
            QVERIFY2(window_->rect().contains(place(control)), qPrintable(control->objectName()));
            for (QWidget* other : controls)
                if (other != control) QVERIFY(!place(control).intersects(place(other)));
        }
        for (QLabel* caption :
             {ui_->modeCaption, ui_->thresholdCaption, ui_->pixelSizeCaption, ui_->maxNodesCaption})
            QVERIFY2(caption->width() >= caption->sizeHint().width(), qPrintable(caption->text()));
        // At the minimum the views still have to show something, so the minimum height must leave
        // more than the strip and the margins.
        QVERIFY(!ui_->pictureView->rect().isEmpty());
        QVERIFY(!ui_->previewView->rect().isEmpty());
    }

    void keepsRightAnchoredControlsAtTheirDistance() {
        window_->resize(1206, 558);
        QTRY_COMPARE(window_->width(), 1206);
        // The window grows by 200, and the controls anchored to the right move by just that much,
        // with their height in the strip unchanged. The first number in each sum is the place at
        // the start size.
        QCOMPARE(ui_->maxNodes->pos(), QPoint(872 + 200, 35));
        QCOMPARE(ui_->threshold->pos(), QPoint(424 + 200, 33));
        QCOMPARE(ui_->thresholdCaption->pos(), QPoint(424 + 200, 14));
        QCOMPARE(ui_->polygons->pos(), QPoint(610 + 200, 39));
        // The buttons stay anchored to the left.
        QCOMPARE(ui_->saveButton->pos(), QPoint(163, 6));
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
        ui_->pixelSize->setText(QStringLiteral("007"));
        ui_->maxNodes->setText(QStringLiteral("0250"));
        QLineEdit* target = box == 1 ? ui_->maxNodes : ui_->pixelSize;
        target->setFocus();
        // Counts the box's own signal. If the window swallowed the key while refreshing, the boxes
        // would be rewritten but this count would stay 0.
        QSignalSpy returnPressed(target, &QLineEdit::returnPressed);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(ui_->pixelSize->text() == QStringLiteral("7"), refreshes);
        QCOMPARE(ui_->maxNodes->text() == QStringLiteral("250"), refreshes);
        // Enter is not consumed: the box still handles it itself.
        if (refreshes) QCOMPARE(returnPressed.count(), 1);
        // The digit is appended to the text as usual, and the leading zero still stands, so typing
        // reached the box without a refresh.
        if (key == Qt::Key_5) QCOMPARE(ui_->maxNodes->text(), QStringLiteral("02505"));
        QVERIFY(!ui_->previewView->Picture());
        QVERIFY(errors_->texts.isEmpty());
    }

    void refreshesOnEveryAutoRepeatedEnter() {
        const PreviewRaster picture = GreyRamp(256, 2);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        // An invalid number turns each refresh into one error, which makes refreshes countable:
        // three key events, three errors. A preview would look the same after one refresh as after
        // three.
        ui_->pixelSize->setText(QStringLiteral("abc"));
        for (int i = 0; i < 3; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                            /*autorep=*/i > 0);
            QCoreApplication::sendEvent(ui_->pixelSize, &press);
        }
        QCOMPARE(errors_->texts.size(), 3);
    }

    void sliderAndInvertRefreshButPolygonsAndTypingDoNot() {
        const PreviewRaster picture = GreyRamp(256, 3);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QVERIFY(window_->hasPicture());
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 127, false)), "");

        QCOMPARE(ui_->threshold->toolTip(), QStringLiteral("Threshold level: 127"));
        // One step of the slider, 127 to 128, refreshes at once; the tool tip and the settings
        // have to follow in the same step.
        QTest::keyClick(ui_->threshold, Qt::Key_Right);
        QCOMPARE(ui_->threshold->value(), 128);
        QCOMPARE(ui_->threshold->toolTip(), QStringLiteral("Threshold level: 128"));
        QCOMPARE(window_->settings().ThresholdLevel, 128);
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 128, false)), "");

        // A page is 32, so 128 becomes 160.
        QTest::keyClick(ui_->threshold, Qt::Key_PageUp);
        QCOMPARE(ui_->threshold->value(), 160);
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 160, false)), "");

        ClickCheckBox(ui_->invert);
        QVERIFY(window_->settings().Invert);
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 160, true)), "");

        // Ticking "Use polygons" and typing start nothing.
        ui_->pixelSize->setText(QStringLiteral("007"));
        // The typed 0 goes behind the 200 in the box and makes it 2000, which the settings do not
        // know until the next refresh.
        QTest::keyClicks(ui_->maxNodes, QStringLiteral("0"));
        ClickCheckBox(ui_->polygons);
        QVERIFY(ui_->polygons->isChecked());
        // The check box is ticked while the settings still say false: ticking starts no refresh,
        // and only a refresh reads it.
        QVERIFY(!window_->settings().UsePolygons);
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("007"));

        // Invert clicked twice gives back the first preview.
        ClickCheckBox(ui_->invert);
        // The click on the invert box reads all controls, not just its own. The polygon choice,
        // the 7 and the 2000 waiting since before are all taken over here.
        QVERIFY(window_->settings().UsePolygons);
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("7"));
        QCOMPARE(ui_->maxNodes->text(), QStringLiteral("2000"));
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 160, false)), "");
        QVERIFY(errors_->texts.isEmpty());
    }

    void sliderBeforeAnyPictureNormalisesTheBoxes() {
        ui_->pixelSize->setText(QStringLiteral("  25"));
        ui_->maxNodes->setText(QStringLiteral("$FFFFFFFF"));
        // The slider refreshes even without a picture, and this reads both boxes. The blanks
        // before 25 are dropped, the other text comes back as 200, and the slider goes from 127 to
        // 126.
        QTest::keyClick(ui_->threshold, Qt::Key_Left);
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("25"));
        QCOMPARE(ui_->maxNodes->text(), QStringLiteral("200"));
        QCOMPARE(window_->settings().ThresholdLevel, 126);
        QVERIFY(ui_->previewView->Picture() == nullptr);
        // The settings are read, but without a picture no preview is built, so the raster stays at
        // its empty size.
        QCOMPARE(window_->preview().Width(), 0);
    }

    void badNumberThenSliderShowsTheErrorAndKeepsThePosition() {
        ui_->pixelSize->setText(QStringLiteral("1x"));
        QTest::keyClick(ui_->threshold, Qt::Key_PageDown);
        // 127 - 32 = 95. The slider has moved before the bad number is found, and the error does
        // not move it back.
        QCOMPARE(ui_->threshold->value(), 95);
        // The text in question stands between doubled single quotes. These are part of the message
        // and not an escape.
        QCOMPARE(errors_->texts,
                 QStringList{QStringLiteral("''1x'' is not a valid integer value.")});
        QCOMPARE(
            errors_->captions,
            QStringList{QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()});
        // The bad text stays in the box as typed; normalising happens only when the reading
        // succeeds.
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("1x"));
    }

    void opensAPicture() {
        const PreviewRaster picture = GreyRamp(300, 40);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QVERIFY(window_->hasPicture());
        QVERIFY(ui_->saveButton->isEnabled());
        QCOMPARE(CompareRasters(window_->picture(), picture), "");
        // The addresses are compared, not the pixels: the views show the window's own rasters
        // without a copy, so those must stay where they are as long as the views use them.
        QCOMPARE(ui_->pictureView->Picture(), &window_->picture());
        QCOMPARE(ui_->previewView->Picture(), &window_->preview());
        QCOMPARE(window_->preview().Width(), 300);
        QCOMPARE(window_->preview().Height(), 40);
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 127, false)), "");
        // A wide picture fills the view's width, drawn from its top-left corner.
        QCOMPARE(ui_->pictureView->PictureRect(), QRect(0, 0, 491, 65));
        ExpectNoWaitCursorLeft();

        // A second picture keeps the threshold and invert settings.
        QTest::keyClick(ui_->threshold, Qt::Key_PageDown);
        ClickCheckBox(ui_->invert);
        const PreviewRaster second = GreyRamp(20, 50);
        // The name also ends in capital letters, so the choice of the reader must not depend on
        // the case of the extension.
        OpenFile(BitmapFile(second, QStringLiteral("SECOND.BMP")));
        QCOMPARE(CompareRasters(window_->picture(), second), "");
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(second, 95, true)), "");
        QVERIFY(errors_->texts.isEmpty());
    }

    void cancelledOpenChangesNothing() {
        window_->openDialog().Runner = [](FileDialog&) {
            return QGuiApplication::overrideCursor() != nullptr;  // false: cancelled
        };
        ui_->pixelSize->setText(QStringLiteral("007"));
        // No wait is needed: the dialog is refused within the click, so no worker starts.
        QTest::mouseClick(ui_->openButton, Qt::LeftButton);
        QVERIFY(!window_->hasPicture());
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("007"));  // settings not read
        QVERIFY(errors_->texts.isEmpty());
        ExpectNoWaitCursorLeft();
    }

    // The dialog route is missing because opensAPicture goes through it. The other three must end
    // in the same state.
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
        QVERIFY(window_->hasPicture());
        QVERIFY(ui_->saveButton->isEnabled());
        QCOMPARE(CompareRasters(window_->picture(), picture), "");
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 127, false)), "");
        QCOMPARE(window_->pictureFile(), path);
        // The open dialog starts there next time.
        QCOMPARE(window_->openDialog().FileName, path);
        QCOMPARE(ui_->maxNodes->text(), QStringLiteral("200"));  // not dropped into
        ExpectNoWaitCursorLeft();
    }

    void refusesDropsThatAreNoSingleFile() {
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QVERIFY(!DragAndDrop(window_.get(), text));
        QMimeData two;
        // Neither file exists, yet that is not what counts: a single missing file is accepted as a
        // drop and then reported as an error. Here it is the number of files that makes the window
        // refuse.
        two.setUrls({QUrl::fromLocalFile(PathOf(QStringLiteral("a.bmp"))),
                     QUrl::fromLocalFile(PathOf(QStringLiteral("b.bmp")))});
        QVERIFY(!DragAndDrop(window_.get(), two));
        QMimeData folder;
        // The folder really exists, being the test's own, and is a single local path, so only its
        // being a folder speaks against it.
        folder.setUrls({QUrl::fromLocalFile(dir_->path())});
        QVERIFY(!DragAndDrop(window_.get(), folder));
        QVERIFY(!window_->hasPicture());
        QVERIFY(errors_->texts.isEmpty());
        // A text dropped on an edit box is still the box's own business.
        QVERIFY(DragAndDrop(ui_->pixelSize, text));
        QVERIFY(!window_->hasPicture());
    }

    void failedOpenChangesNothingButShowsItsError_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("expected");    // the box text; "*" ends a prefix
        // Every way of opening gives the same errors and keeps the same.
        for (Route route : {Route::Dialog, Route::Drop, Route::CommandLine}) {
            // Adds the row with its route as the first column and returns it, so the caller goes
            // on with the other three. The values have to follow in the order of the columns
            // declared above.
            const auto row = [route](const char* name) -> QTestData& {
                return QTest::addRow("%s, %s", name, RouteName(route)) << route;
            };
            row("unknown extension")
                << "notes.txt" << QByteArray("text") << "Unknown picture file extension (.txt)";
            row("extension's letter case kept")
                << "Notes.TXT" << QByteArray("text") << "Unknown picture file extension (.TXT)";
            row("missing file") << "absent.bmp" << QByteArray() << "Cannot open file \"*";
            // The extension alone picks the reader, so other content under this name fails as a
            // bitmap. The length is given because the bytes contain zeros, at which a plain string
            // would end.
            row("not a bitmap") << "picture.bmp"
                                << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)
                                << "Bitmap image is not valid.";
            // The 14 bytes are just the length of a bitmap's file header, so the data ends where
            // the next header would have to begin.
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
        // Empty content means that no file is written, which makes the row for the missing file.
        if (!content.isEmpty()) WriteBytes(path, content.toStdString());
        // For a text ending in "*" the star is cut off and the path, a closing quote and a full
        // stop are put in its place. What follows is the system's own message, so only its last
        // full stop is checked.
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
        QVERIFY(!window_->hasPicture());
        QVERIFY(!ui_->saveButton->isEnabled());
        QVERIFY(ui_->pictureView->Picture() == nullptr);
        QVERIFY(ui_->previewView->Picture() == nullptr);

        // With a picture: picture, preview and "Save..." survive the failure.
        const PreviewRaster picture = GreyRamp(64, 16);
        OpenFile(BitmapFile(picture, QStringLiteral("good.bmp")));
        // The good picture adds no error, so the list still has the one entry from the first
        // attempt, and the next failure must be the second.
        QCOMPARE(errors_->texts.size(), 1);
        ui_->pixelSize->setText(QStringLiteral("007"));
        OpenBy(route, path);
        QCOMPARE(errors_->texts.size(), 2);
        checkText(errors_->texts.back());
        QVERIFY(window_->hasPicture());
        QVERIFY(ui_->saveButton->isEnabled());
        // Pixels are compared, not just sizes: a reader that filled the window's own raster before
        // failing would be noticed here.
        QCOMPARE(CompareRasters(window_->picture(), picture), "");
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 127, false)), "");
        QCOMPARE(window_->preview().Width(), 64);
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("007"));  // settings not read
        ExpectNoWaitCursorLeft();
    }

    // Cancel while a picture is read keeps the one held before, with its
    // preview and "Save...", and shows no error.
    void cancelledOpenKeepsThePictureHeld() {
        const PreviewRaster held = GreyRamp(64, 16);
        const QString heldFile = BitmapFile(held, QStringLiteral("held.bmp"));
        OpenFile(heldFile);
        const QString large = BitmapFile(GreyRamp(300, 300), QStringLiteral("large.bmp"));
        bool visible = false;
        // Pressed as the bar first shows: the reader stops at its first row
        // report, whatever the speed of the machine.
        connect(ui_->progress, &QProgressBar::valueChanged, this, [&] {
            // Remembers whether the bar was visible at any change. Escape is pressed at each of
            // them, and the presses after the first must do no harm.
            visible = visible || ui_->progress->isVisible();
            QTest::keyClick(window_.get(), Qt::Key_Escape);
        });
        OpenFile(large);
        QVERIFY(visible);
        QVERIFY(errors_->texts.isEmpty());
        // The file name goes with the picture. Had it changed to the large file, the next save
        // would be offered under the wrong name.
        QCOMPARE(window_->pictureFile(), heldFile);
        QCOMPARE(CompareRasters(window_->picture(), held), "");
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(held, 127, false)), "");
        QVERIFY(ui_->saveButton->isEnabled());
        QVERIFY(!ui_->progress->isVisible());
        // The handler would press Escape in the next open too, and that one has to run to its end.
        // This removes what was connected with this test object as the receiver.
        disconnect(ui_->progress, nullptr, this, nullptr);
        // The next open is not stopped by the last one's Cancel.
        OpenFile(large);
        QCOMPARE(window_->picture().Height(), 300);
    }

    // A preview built on a worker ends with the settings last chosen, however
    // many changes came while it ran.
    void previewOnAWorkerFollowsTheLatestSettings() {
        // With the limit at one pixel even this small picture has its preview built on a worker
        // instead of within the call.
        window_->setPreviewWorkerPixels(1);
        const PreviewRaster picture = GreyRamp(256, 64);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        // OpenFile waits for the reading only, and the preview may still be under way, so it needs
        // this second wait before it can be compared.
        QVERIFY(QTest::qWaitFor([&] { return !window_->isPreviewPending(); }, 60000));
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 127, false)), "");
        // Three pages lead from 127 over 95 and 63 to 31. Together with the invert box these are
        // four changes, sent without waiting for any preview in between.
        for (int step = 0; step < 3; ++step) QTest::keyClick(ui_->threshold, Qt::Key_PageDown);
        ClickCheckBox(ui_->invert);
        QVERIFY(QTest::qWaitFor([&] { return !window_->isPreviewPending(); }, 60000));
        QVERIFY(errors_->texts.isEmpty());
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 31, true)), "");
        // The view must end up with the window's finished raster, not with one that a worker used
        // on the way.
        QCOMPARE(ui_->previewView->Picture(), &window_->preview());
    }

    void badNumberOnFirstOpenShowsThePictureButNoPreview() {
        ui_->pixelSize->setText(QStringLiteral("abc"));
        const PreviewRaster picture = GreyRamp(32, 8);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        // The picture is accepted before the boxes are read, and the bad number then stops the
        // preview. This is why the picture stays although an error was shown.
        QCOMPARE(errors_->texts,
                 QStringList{QStringLiteral("''abc'' is not a valid integer value.")});
        QVERIFY(window_->hasPicture());
        QCOMPARE(CompareRasters(window_->picture(), picture), "");
        QCOMPARE(ui_->pictureView->Picture(), &window_->picture());
        QVERIFY(ui_->previewView->Picture() == nullptr);
        QCOMPARE(window_->preview().Width(), 0);
        // The button is enabled only at the end of an open without errors, and this one broke off
        // before that.
        QVERIFY(!ui_->saveButton->isEnabled());
        ExpectNoWaitCursorLeft();

        // Corrected and confirmed: the preview appears, "Save..." waits for
        // the next successful open.
        ui_->pixelSize->setText(QStringLiteral("10"));
        // A refresh builds the missing preview but leaves the button alone; the second open of the
        // same file enables it.
        QTest::keyClick(ui_->pixelSize, Qt::Key_Return);
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 127, false)), "");
        QCOMPARE(ui_->previewView->Picture(), &window_->preview());
        QVERIFY(!ui_->saveButton->isEnabled());
        OpenFile(PathOf(QStringLiteral("ramp.bmp")));
        QVERIFY(ui_->saveButton->isEnabled());
    }

    void emptyBitmapLoadsAsAnEmptyPicture() {
        const QString path = PathOf(QStringLiteral("empty.bmp"));
        // Writes a file of no bytes at all. This counts as an empty picture and not as an error,
        // unlike a bitmap that breaks off in the middle.
        WriteBytes(path, {});
        OpenFile(path);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QVERIFY(window_->hasPicture());
        // An empty picture counts as a picture, so "Save..." is offered although the preview has
        // no pixels.
        QVERIFY(ui_->saveButton->isEnabled());
        QVERIFY(window_->preview().Empty());
        QCOMPARE(window_->preview().Width(), 0);
        QVERIFY(ui_->pictureView->PictureRect().isEmpty());
    }

    void savesThePreviewAsCif() {
        const PreviewRaster picture = GreyRamp(40, 10);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        // Typed but not confirmed: the export reads and clamps it itself.
        ui_->pixelSize->setText(QStringLiteral("0"));
        ClickCheckBox(ui_->polygons);
        // A name with a blank and letters outside ASCII, so the path has to survive the conversion
        // from Qt's text to the form the writer uses.
        const QString path = PathOf(QStringLiteral("Ünïcode out.cif"));
        QCOMPARE(SaveFile(path), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        // The save reads the box, raises 0 to 1 and writes the value used back into it. The
        // reference below is therefore made with a pixel size of 1.
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("1"));
        QVERIFY(window_->settings().UsePolygons);
        QVERIFY(!ui_->progress->isVisible());
        ExpectNoWaitCursorLeft();

        // The file holds what the export makes of the preview on display.
        ConversionSettings settings;
        settings.PixelSizeUm = 1;
        settings.UsePolygons = true;
        const QString reference = PathOf(QStringLiteral("reference.cif"));
        pixoran::ExportCif(window_->preview(), settings, QFile::encodeName(reference).toStdString(),
                           {});
        const std::string written = ReadBytes(path);
        QVERIFY(!written.empty());
        // The whole files are compared byte by byte, which only works because nothing in this
        // output depends on its file name.
        QCOMPARE(written, ReadBytes(reference));
    }

    // The mode choice sits in the free space between "Save..." and the
    // threshold, offers the threshold first (chosen), the two dithers and 2
    // to 16 grey levels, and stays beside "Save..." when the window widens.
    void modeChoiceBetweenSaveAndThreshold() {
        QComboBox* mode = ui_->mode;
        QCOMPARE(mode->currentIndex(), 0);
        QCOMPARE(mode->currentText(), QStringLiteral("Threshold"));
        // The threshold, two dithers and fifteen numbers of grey levels. From index 3 on, entry i
        // stands for i - 1 levels: 3 is 2 levels, 9 is 8 and 17 is 16. The other tests count on
        // this order when they choose by index.
        QCOMPARE(mode->count(), 18);
        QCOMPARE(mode->itemText(1), QStringLiteral("Floyd-Steinberg"));
        QCOMPARE(mode->itemText(2), QStringLiteral("Bayer 8 × 8"));
        QCOMPARE(mode->itemText(3), QStringLiteral("2 grey levels"));
        QCOMPARE(mode->itemText(17), QStringLiteral("16 grey levels"));
        const auto place = [this](QWidget* widget) {
            return QRect(widget->mapTo(window_.get(), QPoint()), widget->size());
        };
        for (QWidget* w : {static_cast<QWidget*>(mode), static_cast<QWidget*>(ui_->modeCaption)}) {
            // QRect's right() is the last column inside, so the next control may begin one further
            // on.
            QVERIFY(place(w).left() >= place(ui_->saveButton).right() + 1);
            QVERIFY(place(w).right() < place(ui_->thresholdCaption).left());
            QVERIFY(place(w).right() < place(ui_->threshold).left());
        }
        const QRect before = place(mode);
        window_->resize(1300, 600);
        QTRY_COMPARE(window_->width(), 1300);
        // Unlike the threshold, which is anchored to the right, this box must not move when the
        // window is 294 pixels wider.
        QCOMPARE(place(mode), before);
    }

    // Each choice refreshes the preview with its mode, as the invert box
    // does; back on "Threshold" the preview is the threshold's again.
    void modeChoiceRefreshesThePreview() {
        const PreviewRaster picture = GreyRamp(64, 16);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        struct Choice {
            int index;
            MaskModeKind kind;
            // 0 marks a mode without levels; the value in MaskMode is then left as it is by
            // default.
            int levels;
        };
        for (const Choice& choice :
             {Choice{2, MaskModeKind::Bayer, 0}, Choice{1, MaskModeKind::FloydSteinberg, 0},
              Choice{9, MaskModeKind::GreyLevels, 8}}) {
            // Setting the index in code emits currentIndexChanged but not activated, so the
            // refresh has to hang on the former. It runs within this call, and the preview can be
            // compared right after it.
            ui_->mode->setCurrentIndex(choice.index);
            QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
            MaskMode mode;
            mode.kind = choice.kind;
            mode.bayerSize = 8;
            if (choice.levels) mode.levels = choice.levels;
            PreviewRaster expected;
            ModePreview(picture, mode, expected);
            QCOMPARE(CompareRasters(window_->preview(), expected), "");
            QCOMPARE(int(window_->previewMode().kind), int(choice.kind));
        }
        // Eight grey shades on display.
        std::set<uint32_t> shades;
        // The last choice of the loop was index 9, so the preview still shows 8 levels. The set
        // keeps each pixel value once, and its size is the number of shades used.
        for (int32_t y = 0; y < picture.Height(); ++y)
            for (int32_t x = 0; x < picture.Width(); ++x)
                shades.insert(window_->preview().Pixel(x, y));
        QCOMPARE(int(shades.size()), 8);
        // Invert and the slider keep the mode.
        ui_->mode->setCurrentIndex(2);
        // Each of these two refreshes the preview as well, and must do it with the mode chosen
        // above instead of going back to the threshold. The slider ends at 128.
        ClickCheckBox(ui_->invert);
        QTest::keyClick(ui_->threshold, Qt::Key_Right);
        MaskMode bayer;
        bayer.kind = MaskModeKind::Bayer;
        bayer.threshold = 128;
        bayer.invert = true;
        PreviewRaster expected;
        ModePreview(picture, bayer, expected);
        QCOMPARE(CompareRasters(window_->preview(), expected), "");
        // Leaving the dither keeps the threshold of 128 and the invert setting, which both modes
        // share.
        ui_->mode->setCurrentIndex(0);
        QCOMPARE(CompareRasters(window_->preview(), ExpectedPreview(picture, 128, true)), "");
    }

    // A save writes the mode's layers: a dither as the black-and-white
    // preview's one layer, grey levels one layer each (CIF L1, L2, ...;
    // GDSII datatypes 0, 1, ... on layer 1), from the same kernels.
    void savesTheModesLayers_data() {
        // The choice is an index of the mode box: 9 stands for 8 levels and 6 for 5 levels.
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
        // Fixes the time the writers put into a file. GDSII stores time stamps, and two exports
        // made in different seconds would otherwise not have the same bytes.
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
        // The guard removes the variable on every way out, also when a failed check leaves the
        // test early, so later tests are not affected.
        const auto unset = qScopeGuard([] { qunsetenv("SOURCE_DATE_EPOCH"); });
        const PreviewRaster picture = GreyRamp(48, 12);
        OpenFile(BitmapFile(picture, QStringLiteral("logo ramp.bmp")));
        ui_->mode->setCurrentIndex(choice);
        if (polygons) ClickCheckBox(ui_->polygons);
        const QString path = PathOf(name);
        QCOMPARE(SaveFile(path), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));

        // The mode is taken from the window, with the threshold in use, after the save has read
        // the controls.
        const MaskMode mode = window_->previewMode();
        ConversionSettings settings;
        settings.PixelSizeUm = 10;
        settings.UsePolygons = polygons;
        LayoutSettings layout;
        // The result can be dereferenced because every name in the rows has an extension that
        // belongs to a format.
        layout.format = *FormatFromFileName(name.toStdString());
        // The cell is named after the picture's file, logo ramp.bmp, with the blank replaced by an
        // underscore.
        layout.cellName = "logo_ramp";
        const std::string reference =
            QFile::encodeName(PathOf(QStringLiteral("reference"))).toStdString();
        // A mask of two tones goes through the simple export of the finished preview. Grey levels
        // need the export by layers, which takes the tones from the picture row by row.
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
            // Eight levels are written as seven layers, so L1 to L7 have to appear in the file.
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
        // The filter says CIF here, so only the typed extension can lead to GDSII.
        QTest::newRow("gds extension") << "out.gds" << 1 << int(LayoutFormat::Gdsii);
        QTest::newRow("oasis extension, any case") << "out.OASIS" << 1 << int(LayoutFormat::Oasis);
        QTest::newRow("extension beats filter") << "out.cif" << 3 << int(LayoutFormat::Cif);
        QTest::newRow("GDSII filter") << "out" << 2 << int(LayoutFormat::Gdsii);
        // An extension that belongs to no format does not decide, and the filter does. The name is
        // kept as typed: the test reads the file back as out.txt.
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
        ClickCheckBox(ui_->polygons);
        const QString path = PathOf(name);
        // Set beforehand, because the runner replaces the dialog that would otherwise report the
        // filter chosen by the user.
        window_->saveDialog().FilterIndex = filter;
        QCOMPARE(SaveFile(path), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));

        ConversionSettings settings;
        // Takes over the pixel size the save has read from its box, so the reference stays in step
        // with the default shown there.
        settings.PixelSizeUm = window_->settings().PixelSizeUm;
        settings.UsePolygons = true;
        LayoutSettings layout;
        layout.format = static_cast<LayoutFormat>(format);
        layout.cellName = "logo_ramp";
        const QString reference = PathOf(QStringLiteral("reference"));
        pixoran::ExportLayout(window_->preview(), settings, layout,
                              QFile::encodeName(reference).toStdString(), {});
        const std::string written = ReadBytes(path);
        QVERIFY(!written.empty());
        QCOMPARE(written, ReadBytes(reference));
    }

    // GDSII holds 8190 points in a boundary: a larger budget is lowered for
    // the save and the box shows the value used. CIF keeps it.
    void gdsiiSaveLowersTheNodeBudgetAndShowsIt() {
        OpenFile(BitmapFile(GreyRamp(8, 8), QStringLiteral("ramp.bmp")));
        ClickCheckBox(ui_->polygons);
        ui_->maxNodes->setText(QStringLiteral("30000"));
        // The CIF save must come first: the GDSII save changes the number in the box, and
        // afterwards there would be no large budget left to keep.
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.cif"))), 1);
        QCOMPARE(ui_->maxNodes->text(), QStringLiteral("30000"));
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.gds"))), 1);
        QCOMPARE(ui_->maxNodes->text(), QStringLiteral("8191"));
        // The lowered value reaches the settings as well as the box, so both agree on what was
        // written.
        QCOMPARE(window_->settings().MaxPolygonNodes, 8191);
        QVERIFY(errors_->texts.isEmpty());
    }

    void saveDoesNothingWithoutPictureOrWhenCancelled() {
        const QString path = PathOf(QStringLiteral("out.cif"));
        QCOMPARE(SaveFile(path), 0);  // no picture: not even the dialog
        QVERIFY(!QFile::exists(path));

        OpenFile(BitmapFile(GreyRamp(8, 8), QStringLiteral("ramp.bmp")));
        ui_->pixelSize->setText(QStringLiteral("007"));
        // Refusing the dialog ends the save within the call. The unread 007 shows that the boxes
        // are looked at only after a confirmed dialog.
        window_->saveDialog().Runner = [](FileDialog&) { return false; };
        window_->savePicture();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("007"));
        QVERIFY(errors_->texts.isEmpty());
        ExpectNoWaitCursorLeft();
    }

    void failedSaveShowsItsError_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pixelSize");
        QTest::addColumn<QString>("nodes");
        // The width decides the case of the large picture. 2147 pixels would come to 2147000000
        // units and just fit below the limit of 2147483647, while 2148 pixels do not.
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
        // The boxes are filled only after the open, which reads them too: the bad number would
        // otherwise fail there and not in the save.
        ui_->pixelSize->setText(pixelSize);
        ui_->maxNodes->setText(nodes);
        // Begins after the open, because reading a picture moves the same bar and its positions
        // must not be counted.
        QSignalSpy shown(ui_->progress, &QProgressBar::valueChanged);
        const QString path = PathOf(name);
        QCOMPARE(SaveFile(path), 1);
        QCOMPARE(errors_->texts.size(), 1);
        QVERIFY2(errors_->texts.front().startsWith(expectedStart),
                 qPrintable(errors_->texts.front()));
        QVERIFY(errors_->texts.front().endsWith('.'));
        // A failed save leaves no file behind, not even an empty or a partly written one.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!ui_->progress->isVisible());
        // At most shown at 0, then hidden again.
        for (const QList<QVariant>& position : shown) QCOMPARE(position.at(0).toInt(), 0);
        QVERIFY(ui_->saveButton->isEnabled());
        ExpectNoWaitCursorLeft();
    }

    void showsTheProgressPositions_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("polygons");
        QTest::addColumn<QList<int>>("positions");
        QList<int> everyFourth{0};
        // Of 100 rows every fourth one moves the bar: 3, 7 and so on up to 99. With the 0 at the
        // start these are 26 positions.
        for (int row = 3; row < 100; row += 4) everyFourth << row;
        QTest::newRow("box mode, 100 rows") << 100 << false << everyFourth;
        QTest::newRow("box mode, 1 row") << 1 << false << QList<int>{0};
        // The positions in polygon mode fit 100 × (row + 0.2) / height: 20 for a single row, 10
        // and 60 for two. Boxes have no such extra part and give 0 and 50 for two rows.
        QTest::newRow("polygon mode, 1 row") << 1 << true << QList<int>{0, 20};
        QTest::newRow("box mode, 2 rows") << 2 << false << QList<int>{0, 50};
        QTest::newRow("polygon mode, 2 rows") << 2 << true << QList<int>{0, 10, 60};
    }

    void showsTheProgressPositions() {
        QFETCH(int, height);
        QFETCH(bool, polygons);
        QFETCH(QList<int>, positions);
        OpenFile(BitmapFile(GreyRamp(5, height), QStringLiteral("ramp.bmp")));
        if (polygons) ClickCheckBox(ui_->polygons);
        QList<int> seen;
        bool visible = true;
        // Connected after the open for the same reason as the choice of mode: only the save's own
        // positions are wanted. valueChanged is emitted only when the value differs from the one
        // before, so the list has no repeats.
        connect(ui_->progress, &QProgressBar::valueChanged, this, [&](int position) {
            seen << position;
            visible = visible && ui_->progress->isVisible();
        });
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.cif"))), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        QCOMPARE(seen, positions);
        // True only if the bar was visible at every single position, so it has to be shown before
        // its first value is set.
        QVERIFY(visible);
        QVERIFY(!ui_->progress->isVisible());
        ExpectNoWaitCursorLeft();
    }

    void exportWithoutFileNameReturnsFalseQuietly() {
        OpenFile(BitmapFile(GreyRamp(4, 4), QStringLiteral("ramp.bmp")));
        // The dialog is confirmed with an empty name. It ran once, and the save ends there without
        // an error.
        QCOMPARE(SaveFile(QString()), 1);
        QVERIFY(!ui_->progress->isVisible());
        QVERIFY(errors_->texts.isEmpty());
    }

    void aLongSaveTellsItsTimeOnTheBar() {
        OpenFile(BitmapFile(GreyRamp(5, 100), QStringLiteral("ramp.bmp")));
        QStringList shown;  // the bar's text as each position arrives
        connect(ui_->progress, &QProgressBar::valueChanged, this, [&](int position) {
            // The text is read before the pause below, so the entry for position 3 still belongs
            // to the first second. A "-" stands for a bar without text.
            shown << (ui_->progress->isTextVisible() ? ui_->progress->text() : QStringLiteral("-"));
            // The export takes its time: more than a second at the first step.
            if (position == 3) QThread::msleep(1100);
        });
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.cif"))), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        // 100 rows in box mode: the 0 at the start and 25 steps.
        QCOMPARE(shown.size(), 26);
        // Nothing in the first second; from then on the time, and the rest at
        // the pace so far (about 1.1 s for 3 %: some 36 s).
        QCOMPARE(shown[0], QStringLiteral("-"));
        QCOMPARE(shown[1], QStringLiteral("-"));
        QVERIFY2(shown[2].startsWith(QStringLiteral("0:01 elapsed, about 0:")),
                 qPrintable(shown[2]));
        // Seconds are left open in these checks, since the true pace depends on the machine. Only
        // the form and the order of size are fixed.
        QVERIFY2(shown[2].endsWith(QStringLiteral(" left")), qPrintable(shown[2]));
        QVERIFY2(shown.last().startsWith(QStringLiteral("0:01 elapsed, about 0:0")),
                 qPrintable(shown.last()));
        // The next save starts without text again.
        QVERIFY(!ui_->progress->isTextVisible());
    }

    void keysPressTheButtonsAndCloseTheWindow() {
        // Qt delivers shortcuts only to an active window, so the test waits for that before it
        // presses a key.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QCOMPARE(ui_->openButton->ToolTipText(), QStringLiteral("Open bitmap (Ctrl+O)"));
        QCOMPARE(ui_->saveButton->ToolTipText(),
                 QStringLiteral("Save as CIF, GDSII or OASIS file (Ctrl+S)"));
        int opens = 0, saves = 0;
        const QString picture = BitmapFile(GreyRamp(8, 8), QStringLiteral("ramp.bmp"));
        window_->openDialog().Runner = [&](FileDialog& dialog) {
            ++opens;
            dialog.FileName = picture;
            return true;
        };
        window_->saveDialog().Runner = [&](FileDialog&) {
            ++saves;
            return false;
        };
        // "Save..." is disabled: its key does nothing either.
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
        // Reached without any picture: the disabled button must block its shortcut as it blocks a
        // click.
        QCOMPARE(saves, 0);
        QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
        // The key runs the dialog at once, but the picture arrives from the worker, and "Save..."
        // is enabled only after that.
        WaitForOpenEnd(*window_);
        QCOMPARE(opens, 1);
        QVERIFY(window_->hasPicture());
        // From an edit box as from anywhere in the window.
        ui_->pixelSize->setFocus();
        QTest::keyClick(ui_->pixelSize, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(saves, 1);
        // The box must not take the S as typed text while the shortcut is handled.
        QCOMPARE(ui_->pixelSize->text(), QStringLiteral("10"));
        QTest::keyClick(window_.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window_->isVisible());
        QVERIFY(errors_->texts.isEmpty());
    }

    void remembersFoldersAndPlaceBetweenRuns() {
        const QString pictures = PathOf(QStringLiteral("pictures"));
        const QString masks = PathOf(QStringLiteral("masks"));
        QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(masks));
        const QString picture = pictures + QStringLiteral("/chip.bmp");
        WriteBitmap(GreyRamp(40, 10), picture);
        // Larger than the minimum size, so it is kept as it is. The views then get (960 - 24) / 2
        // = 468 by 480 - 65 - 16 = 399, which the second window is checked for.
        const QRect place(40, 50, 960, 480);
        {
            // Lives only in this block. It is closed and destroyed before the second window is
            // made, so that everything it stores is in the file by then.
            std::unique_ptr<MainWindow> first = WindowWithStore();
            QVERIFY(QTest::qWaitForWindowExposed(first.get()));
            // The store is new, so no folder is remembered yet. Without this check the folder
            // found later could come from somewhere else.
            QVERIFY(first->openDialog().InitialDir.isEmpty());
            first->openDialog().Runner = [&](FileDialog& dialog) {
                dialog.FileName = picture;
                return true;
            };
            first->openPicture();
            WaitForOpenEnd(*first);
            first->saveDialog().Runner = [&](FileDialog& dialog) {
                dialog.FileName = masks + QStringLiteral("/chip.cif");
                return true;
            };
            first->savePicture();
            // ui_ belongs to the window made by init, so the controls of this one are looked up
            // separately.
            WaitForSaveEnd(WindowControls(*first));
            QVERIFY(QFile::exists(masks + QStringLiteral("/chip.cif")));
            // Settings changed in this run are not kept.
            WindowControls(*first).pixelSize->setText(QStringLiteral("5"));
            // The slider's step also reads the 5 into the settings, so both values were truly in
            // use and not merely typed when the window closed.
            QTest::keyClick(WindowControls(*first).threshold, Qt::Key_PageUp);
            first->setGeometry(place);
            QVERIFY(first->close());
        }
        QVERIFY(errors_->texts.isEmpty());

        std::unique_ptr<MainWindow> second = WindowWithStore();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        QCOMPARE(second->geometry(), place);
        QCOMPARE(second->openDialog().InitialDir, pictures);
        // Only the folder is remembered, not the name of the file.
        QVERIFY(second->openDialog().FileName.isEmpty());
        // Laid out for the size it has, as on any resize.
        QCOMPARE(WindowControls(*second).pictureView->geometry(), QRect(8, 8, 468, 399));
        QCOMPARE(WindowControls(*second).pixelSize->text(), QStringLiteral("10"));
        QCOMPARE(WindowControls(*second).threshold->value(), 127);
        QVERIFY(!second->hasPicture());

        // The save folder serves when the picture's own folder is gone.
        const QString elsewhere = PathOf(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        WriteBitmap(GreyRamp(40, 10), elsewhere + QStringLiteral("/wafer.bmp"));
        second->openPictureFile(elsewhere + QStringLiteral("/wafer.bmp"));
        WaitForOpenEnd(*second);
        // The picture is in memory by now, so it can still be saved, but its folder is gone when
        // the save looks for a place to start.
        QVERIFY(QDir(elsewhere).removeRecursively());
        QString offered;
        second->saveDialog().Runner = [&](FileDialog& dialog) {
            offered = dialog.FileName;
            return false;
        };
        second->savePicture();
        // The picture's name with the folder of the last save, which comes from the first window
        // by way of the store.
        QCOMPARE(offered, masks + QStringLiteral("/wafer.cif"));
        QVERIFY(errors_->texts.isEmpty());
    }

    void saveDialogStartsBesideThePictureUnderItsName() {
        QStringList offered;
        // Makes one save and notes the name the dialog starts with before replacing it. An empty
        // choice stands for Cancel.
        const auto saveAs = [&](const QString& chosen) {
            window_->saveDialog().Runner = [&offered, chosen](FileDialog& dialog) {
                offered << dialog.FileName;
                if (chosen.isEmpty()) return false;
                dialog.FileName = chosen;
                return true;
            };
            window_->savePicture();
            WaitForSaveEnd(*ui_);
        };
        QVERIFY(QDir().mkpath(PathOf(QStringLiteral("out"))));
        OpenFile(BitmapFile(GreyRamp(8, 8), QStringLiteral("scan.old.bmp")));
        saveAs({});  // cancelled: the next save starts as this one did
        saveAs(PathOf(QStringLiteral("out/mask.cif")));
        saveAs({});  // the same picture again: where it went last
        // A new picture starts again beside its own file; the place of the last save counts only
        // for the picture it was made from.
        OpenFile(BitmapFile(GreyRamp(8, 8), QStringLiteral("second.BMP")));
        saveAs({});
        // The extension is the one of the format chosen last.
        window_->saveDialog().FilterIndex = 2;
        OpenFile(PathOf(QStringLiteral("second.BMP")));
        saveAs({});
        // The five names stand in the order of the five calls, the cancelled ones included.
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
        const QRect fitted = ui_->pictureView->PictureRect();
        // 491 × 200 / 300 = 327.33, cut to 327.
        QCOMPARE(fitted, QRect(0, 0, 491, 327));
        const QImage before1 = ui_->pictureView->grab().toImage();
        const QImage before2 = ui_->previewView->grab().toImage();

        // Zoomed over the preview: both views show the same part.
        const QPointF pointer(200, 100);
        // The picture pixel under the pointer before the zoom. It has to stay there, in the view
        // that was turned on as well as in the other one.
        const std::optional<QPoint> under = ui_->previewView->PixelAt(pointer);
        CtrlWheel(ui_->previewView, pointer, 3);
        QVERIFY(!ui_->pictureView->Zoom().fitted);
        QCOMPARE(ui_->pictureView->Zoom(), ui_->previewView->Zoom());
        // Three steps lead from the fitted scale, about 1.64, to 4.
        QCOMPARE(ui_->pictureView->Zoom().scale, 4.0);
        QCOMPARE(ui_->pictureView->PictureRect(), ui_->previewView->PictureRect());
        QCOMPARE(ui_->previewView->PixelAt(pointer), under);
        QCOMPARE(ui_->pictureView->PixelAt(pointer), under);

        // Dragged on the picture: both move.
        const ViewZoom zoomed = ui_->pictureView->Zoom();
        QTest::mousePress(ui_->pictureView, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        QTest::mouseMove(ui_->pictureView, QPoint(260, 180));
        QTest::mouseRelease(ui_->pictureView, Qt::LeftButton, Qt::NoModifier, QPoint(260, 180));
        // The pointer moves by -40 and -20, which at scale 4 is 10 and 5 picture pixels, and the
        // origin goes the opposite way.
        QCOMPARE(ui_->pictureView->Zoom().origin, zoomed.origin + QPointF(10, 5));
        QCOMPARE(ui_->previewView->Zoom(), ui_->pictureView->Zoom());

        // A new threshold keeps the zoom, so the pixels can be watched.
        QTest::keyClick(ui_->threshold, Qt::Key_PageUp);
        QCOMPARE(ui_->previewView->Zoom(), ui_->pictureView->Zoom());
        QVERIFY(!ui_->previewView->Zoom().fitted);
        // Back to the threshold of 127, at which the images above were taken. At any other value
        // the preview could not equal its earlier image.
        QTest::keyClick(ui_->threshold, Qt::Key_PageDown);

        // A double click gives back exactly the fitted views of before.
        QTest::mouseDClick(ui_->previewView, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QVERIFY(ui_->pictureView->Zoom().fitted && ui_->previewView->Zoom().fitted);
        QCOMPARE(ui_->pictureView->PictureRect(), fitted);
        QCOMPARE(ui_->previewView->PictureRect(), fitted);
        QCOMPARE(ui_->pictureView->geometry(), QRect(8, 8, 491, 477));
        QCOMPARE(ui_->previewView->geometry(), QRect(507, 8, 491, 477));
        QCOMPARE(ui_->pictureView->grab().toImage(), before1);
        QCOMPARE(ui_->previewView->grab().toImage(), before2);

        // A new picture is shown whole.
        CtrlWheel(ui_->pictureView, pointer, 1);
        QVERIFY(!ui_->pictureView->Zoom().fitted);
        OpenFile(PathOf(QStringLiteral("ramp.bmp")));
        QVERIFY(ui_->pictureView->Zoom().fitted && ui_->previewView->Zoom().fitted);
    }

    void viewsTellAboutThePixelUnderThePointer() {
        QVERIFY(window_->viewInfoText(QPoint(0, 0)).isEmpty());  // no picture yet
        // The column number is the brightness in this ramp, so the expected values can be read
        // from the position.
        const PreviewRaster picture = GreyRamp(256, 4);
        OpenFile(BitmapFile(picture, QStringLiteral("ramp.bmp")));
        // Pixel 100 has brightness 100: black at threshold 127.
        QCOMPARE(window_->viewInfoText(QPoint(100, 2)),
                 QStringLiteral("256 × 4 pixels, 2560 × 40 µm at 10 µm per pixel\n"
                                "Pixel 100, 2: brightness 100, black"));
        // The pixel size as a save would take it, typed but not confirmed.
        ui_->pixelSize->setText(QStringLiteral("0"));
        // 0 counts as 1, so 256 pixels measure 256 µm. Brightness 200 lies above the threshold of
        // 127 and is white.
        QCOMPARE(window_->viewInfoText(QPoint(200, 0)),
                 QStringLiteral("256 × 4 pixels, 256 × 4 µm at 1 µm per pixel\n"
                                "Pixel 200, 0: brightness 200, white"));
        // Without a pixel, as when the pointer is beside the picture, only the line on the size is
        // left.
        QCOMPARE(window_->viewInfoText(std::nullopt),
                 QStringLiteral("256 × 4 pixels, 256 × 4 µm at 1 µm per pixel"));
    }

    void staysDrawnButTakesNoInputWhileWorking() {
        const QString picture = BitmapFile(GreyRamp(5, 100), QStringLiteral("ramp.bmp"));
        const std::unique_ptr<QMimeData> drag = FileDrag(picture);
        // Layout work waiting in the queue is done during the operations,
        // with no event loop run meanwhile.
        LayoutCounter label(ui_->pixelSizeCaption);
        window_->openDialog().Runner = [&](FileDialog& dialog) {
            dialog.FileName = picture;
            // Posted while the dialog is still open, so the request waits in the queue when the
            // reading starts. The count below shows that it was delivered, and only once.
            PostLayoutRequest(ui_->pixelSizeCaption);
            return true;
        };
        window_->openPicture();
        WaitForOpenEnd(*window_);
        QVERIFY(window_->hasPicture());
        QCOMPARE(label.layouts, 1);

        // Saving: the button under the mouse loses its glow; at each step of
        // the bar the window takes no drop and no key of Open or Save, so
        // nothing replaces the picture being written.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // Sent by hand, since the test has no real pointer. The check that follows makes sure the
        // button does glow before the save, or the later one would prove nothing.
        QCoreApplication::sendEvent(ui_->saveButton, &enter);
        QVERIFY(ui_->saveButton->Hovered());
        bool hoveredDuringSave = false, dropTaken = false;
        int steps = 0, opens = 0;
        // Counts the dialogs and cancels them, so the open attempted after the save changes no
        // picture.
        window_->openDialog().Runner = [&](FileDialog&) {
            ++opens;
            return false;
        };
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        connect(ui_->progress, &QProgressBar::valueChanged, this, [&](int) {
            ++steps;
            hoveredDuringSave = hoveredDuringSave || ui_->saveButton->Hovered();
            // The results are gathered over all steps with "or", so a single moment in which the
            // window took input is enough to fail the test.
            dropTaken = dropTaken || DragTaken(window_.get(), *drag);
            QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
        });
        QCOMPARE(SaveFile(PathOf(QStringLiteral("out.cif"))), 1);
        QVERIFY(errors_->texts.isEmpty());
        QCOMPARE(steps, 26);  // shown at 0, then 25 updates
        QVERIFY(!hoveredDuringSave);
        QVERIFY(!dropTaken);
        QCOMPARE(opens, 0);
        // After the save, all is handled as usual.
        QVERIFY(DragTaken(window_.get(), *drag));
        // The same key that had no effect during the save must work again, which rules out that it
        // was dead for another reason.
        QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(opens, 1);
    }

    // Cancel, by its button beside the bar or by Escape, stops a save: no
    // file is left, and a file of that name from before stays as it was.
    void cancelledSaveLeavesNoFileAndTheOldOneUntouched_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<QByteArray>("before");  // empty: no file before
        QTest::newRow("button, new file") << false << QByteArray();
        QTest::newRow("button, existing file") << false << QByteArray("earlier mask");
        QTest::newRow("Escape, new file") << true << QByteArray();
        QTest::newRow("Escape, existing file") << true << QByteArray("earlier mask");
    }

    void cancelledSaveLeavesNoFileAndTheOldOneUntouched() {
        QFETCH(bool, byEscape);
        QFETCH(QByteArray, before);
        // Pressed when the bar first shows, as the save starts: the worker
        // stops at its first step, whatever the speed of the machine.
        OpenFile(BitmapFile(GreyRamp(300, 300), QStringLiteral("wafer.bmp")));
        ui_->mode->setCurrentIndex(1);
        ClickCheckBox(ui_->polygons);
        const QString path = PathOf(QStringLiteral("wafer.gds"));
        if (!before.isEmpty()) WriteBytes(path, before.toStdString());
        QPushButton* cancel = nullptr;
        // The button is found by its caption among the children of the bar's parent, as the
        // controls do not list it.
        for (auto* button : ui_->progress->parentWidget()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel")) cancel = button;
        QVERIFY(cancel != nullptr);
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        bool asked = false;
        connect(ui_->progress, &QProgressBar::valueChanged, this, [&] {
            // Only the first change of the bar cancels. The handler stays connected, so without
            // this the save at the end of the test would be stopped as well.
            if (asked) return;
            asked = true;
            QVERIFY(cancel->isVisible());
            if (byEscape)
                QTest::keyClick(window_.get(), Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        // The dialog was answered and the save did start, so what follows is the result of the
        // cancel and not of a save that never ran.
        QCOMPARE(SaveFile(path), 1);
        QVERIFY(asked);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));
        if (before.isEmpty())
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(QByteArray::fromStdString(ReadBytes(path)), before);
        // The pattern also matches names that begin with the target's and go on, such as a
        // temporary file beside it. Nothing may be left but the file that was there before.
        QVERIFY(QDir(dir_->path()).entryList({QStringLiteral("wafer.gds*")}).size() <=
                (before.isEmpty() ? 0 : 1));
        // The next save runs to its end.
        QCOMPARE(SaveFile(PathOf(QStringLiteral("later.cif"))), 1);
        QVERIFY(QFile::exists(PathOf(QStringLiteral("later.cif"))));
    }

    // A save through the window writes the bytes the converter writes for
    // the same picture and settings.
    void savesWhatTheConverterWrites_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("polygons");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("worker");  // the preview built on a worker
        // The slider is moved to 95 in every case; grey levels take no threshold.
        const QStringList threshold{"--threshold", "95"};
        QTest::newRow("threshold boxes, CIF") << 0 << false << "out.cif" << threshold << false;
        QTest::newRow("threshold polygons, GDSII")
            << 0 << true << "out.gds" << threshold + QStringList{"--polygons"} << false;
        QTest::newRow("Bayer boxes, OASIS")
            << 2 << false << "out.oas" << threshold + QStringList{"--dither", "bayer8"} << false;
        QTest::newRow("Floyd-Steinberg polygons, CIF")
            << 1 << true << "out.cif"
            << threshold + QStringList{"--polygons", "--dither", "floyd-steinberg"} << false;
        QTest::newRow("6 grey levels, GDSII")
            << 7 << false << "out.gds" << QStringList{"--levels", "6"} << false;
        // The save comes at once after the slider's step, while its preview
        // may still be on its way: it writes the step's settings.
        QTest::newRow("threshold boxes, CIF, preview on a worker")
            << 0 << false << "out.cif" << threshold << true;
        QTest::newRow("Floyd-Steinberg polygons, OASIS, preview on a worker")
            << 1 << true << "out.oas"
            << threshold + QStringList{"--polygons", "--dither", "floyd-steinberg"} << true;
    }

    void savesWhatTheConverterWrites() {
        QFETCH(int, choice);
        QFETCH(bool, polygons);
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(bool, worker);
        // Has to come before the open, so that the first preview already goes to a worker.
        if (worker) window_->setPreviewWorkerPixels(1);
        qputenv("SOURCE_DATE_EPOCH", "1700000000");
        const auto unset = qScopeGuard([] { qunsetenv("SOURCE_DATE_EPOCH"); });
        const QString picture =
            BitmapFile(MakePicture(90, 40,
                                   [](int32_t x, int32_t y) {
                                       // The three channels differ, so the way colours become
                                       // brightness is compared too, and not just the handling of
                                       // greys. The values stay below 256 and fit the byte.
                                       const auto v = static_cast<uint8_t>((x * 3 + y * 5) % 256);
                                       return Rgb(v, static_cast<uint8_t>(255 - v), v);
                                   }),
                       QStringLiteral("chip.bmp"));
        OpenFile(picture);
        ui_->mode->setCurrentIndex(choice);
        if (polygons) ClickCheckBox(ui_->polygons);
        ui_->pixelSize->setText(QStringLiteral("7"));
        // One page down from 127 gives the 95 in the options. With a worker the new preview may
        // not be ready when the save begins on the next lines.
        QTest::keyClick(ui_->threshold, Qt::Key_PageDown);
        const QString path = PathOf(name);
        QCOMPARE(SaveFile(path), 1);
        QVERIFY2(errors_->texts.isEmpty(), qPrintable(errors_->texts.join('\n')));

        // The name has the same extension as the saved file, and the command line says nothing
        // else about the format.
        const QString reference = PathOf(QStringLiteral("converted.") + QFileInfo(name).suffix());
        QProcess convert;
        // The path of the converter is a macro set by the build. The process inherits this one's
        // environment, including the fixed time set above, so both files carry the same stamps.
        convert.start(QStringLiteral(PIXORAN_CONVERT),
                      options + QStringList{"--pixel-size", "7", picture, reference});
        QVERIFY(convert.waitForFinished(60000));
        // Passes on what the converter wrote to its error output, which would otherwise be lost
        // when it fails.
        QVERIFY2(convert.exitCode() == 0, convert.readAllStandardError().constData());
        const std::string written = ReadBytes(path);
        QVERIFY(!written.empty());
        QVERIFY(written == ReadBytes(reference));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
