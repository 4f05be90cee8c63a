// A smoke run of the real window on an X server (run under xvfb-run): start
// as the program does, open a picture with the mouse, save it as CIF, and
// keep a screenshot of the window as pixoran.png in the folder given. Then
// the views zoomed in with their pixel tool tip (zoomed.png), the open
// dialog's picture pane (open-dialog-preview.png), the export options
// (export-options.png), the window at its minimum size (pixoran-minimum.png), and a save through
// the real dialog, photographed from the X server while the export runs (during-save.png): the area
// the dialog covered must be drawn again.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app_test_support.h"
#include "export_options_dialog.h"
#include "picture_preview.h"
#include "startup.h"

using namespace pixoran;
using namespace pixoran::test;

namespace {

// A chip-like test picture: pads and lines on a light ground, with a grey
// gradient so the threshold has something to decide.
PreviewRaster TestPicture() {
    return MakePicture(320, 200, [](int32_t x, int32_t y) -> uint32_t {
        const bool pad = (x / 40) % 2 == 0 && (y / 40) % 2 == 0 && x % 40 > 8 && y % 40 > 8;
        const bool line = (y > 95 && y < 105) || (x > 150 && x < 158 && y > 20);
        if (pad || line) return Rgb(40, 40, 60);
        const auto v = static_cast<uint8_t>(150 + x * 100 / 320);
        return Rgb(v, v, static_cast<uint8_t>(v > 245 ? 255 : v + 10));
    });
}

// Once a modal window is up and drawn, and `ready` says so, photographs the
// screen into `shot` and lets `answer` close it, as a user would.
void AnswerModal(const QString& shot, const std::function<void(QWidget*)>& answer,
                 const std::function<bool(QWidget*)>& ready = {}) {
    auto* poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, shot, answer, ready] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || (ready && !ready(modal))) return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(400, modal, [modal, shot, answer] {
            modal->screen()->grabWindow(0).save(shot, "PNG");
            answer(modal);
        });
    });
    poll->start();
}

// The share of pixels in `area` that differ clearly between two pictures of
// the same size.
double DifferingShare(const QImage& a, const QImage& b, const QRect& area) {
    int64_t differing = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            ++all;
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                48)
                ++differing;
        }
    return all == 0 ? 0 : double(differing) / double(all);
}

int Fail(const char* what) {
    std::fprintf(stderr, "window_smoke: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    Application application(argc, argv);
    PrepareApplication(application);
    if (argc < 2) return Fail("usage: app-window_smoke <output folder>");
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const QString picturePath = folder + QStringLiteral("/chip.bmp");
    const QString cifPath = folder + QStringLiteral("/chip.cif");
    const QString shotPath = folder + QStringLiteral("/pixoran.png");
    QFile::remove(cifPath);
    QFile::remove(shotPath);
    WriteBitmap(TestPicture(), picturePath);

    QStringList errors;
    SetErrorBoxHook([&](const QString&, const QString& text) { errors << text; });

    int outcome = 1;
    RunApplication(
        [] { return std::make_unique<MainWindow>(); },
        [&](MainWindow& form) -> int {
            const WindowControls ui(form);
            if (!QTest::qWaitForWindowExposed(&form)) return outcome = Fail("no window");
            QTest::qWait(200);
            // The window as it starts, before any picture.
            form.screen()
                ->grabWindow(form.winId())
                .save(folder + QStringLiteral("/pixoran-start.png"), "PNG");
            form.openDialog().Runner = [&](FileDialog& d) {
                d.FileName = picturePath;
                return true;
            };
            form.saveDialog().Runner = [&](FileDialog& d) {
                d.FileName = cifPath;
                return true;
            };
            QTest::mouseClick(ui.openButton, Qt::LeftButton);
            // The picture is read on a worker.
            if (!QTest::qWaitFor([&] { return !form.isBusy(); }, 60000))
                return outcome = Fail("the open did not end");
            if (!form.hasPicture() || !ui.saveButton->isEnabled())
                return outcome = Fail("the picture did not open");
            QTest::mouseClick(ui.saveButton, Qt::LeftButton);
            // The save runs on a worker; its bar goes when it has ended.
            if (!QTest::qWaitFor([&] { return !ui.progress->isVisible(); }, 60000))
                return outcome = Fail("the save did not end");
            const std::string cif = ReadBytes(cifPath);
            if (cif.find("\r\nL L1;B ") == std::string::npos || cif.size() < 3 ||
                cif.compare(cif.size() - 3, 3, "E\r\n") != 0)
                return outcome = Fail("the CIF file was not written");
            // The real dialog and the real error box, each
            // photographed and answered.
            QStringList filters;
            form.openDialog().Runner = nullptr;
            AnswerModal(folder + QStringLiteral("/open-dialog.png"), [&](QWidget* modal) {
                if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                    filters = dialog->nameFilters();
                    dialog->reject();
                }
            });
            if (form.openDialog().Execute(&form) || filters.size() != 9)
                return outcome = Fail("the open dialog did not show its filter");
            QString boxText;
            const ErrorBoxHook recording = SetErrorBoxHook({});
            form.openDialog().Runner = [&](FileDialog& d) {
                d.FileName = folder + QStringLiteral("/notes.txt");
                return true;
            };
            AnswerModal(folder + QStringLiteral("/error-box.png"), [&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    boxText = box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            });
            QTest::mouseClick(ui.openButton, Qt::LeftButton);
            // The picture is read on a worker.
            if (!QTest::qWaitFor([&] { return !form.isBusy(); }, 60000))
                return outcome = Fail("the open did not end");
            SetErrorBoxHook(recording);
            if (boxText != QStringLiteral("Unknown picture file extension (.txt)"))
                return outcome = Fail("the error box did not show");

            // Let the window settle, then photograph it with the
            // mouse over "Open..." to show its glow.
            QTest::mouseMove(ui.openButton, QPoint(60, 26));
            QTest::qWait(300);
            const QPixmap shot = form.screen()->grabWindow(form.winId());
            if (shot.isNull() || !shot.save(shotPath, "PNG"))
                return outcome = Fail("no screenshot");

            // The export options, opened by their key, photographed
            // and closed.
            bool optionsShown = false;
            AnswerModal(folder + QStringLiteral("/export-options.png"), [&](QWidget* modal) {
                if (auto* dialog = qobject_cast<ExportOptionsDialog*>(modal)) {
                    optionsShown = true;
                    dialog->reject();
                }
            });
            form.activateWindow();
            if (!QTest::qWaitForWindowActive(&form))
                return outcome = Fail("the window is not active");
            QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
            if (!optionsShown) return outcome = Fail("Ctrl+E showed no export options");
            // The window at its smallest: no control covers another.
            const QSize size = form.size();
            form.resize(form.minimumSize());
            QTest::qWait(300);
            form.screen()
                ->grabWindow(form.winId())
                .save(folder + QStringLiteral("/pixoran-minimum.png"), "PNG");
            form.resize(size);
            QTest::qWait(200);

            // Both views zoomed in about a pad's corner, and the
            // tool tip for the pixel under the pointer.
            form.openDialog().Runner = [&](FileDialog& d) {
                d.FileName = picturePath;
                return true;
            };
            QTest::mouseClick(ui.openButton, Qt::LeftButton);
            // The picture is read on a worker.
            if (!QTest::qWaitFor([&] { return !form.isBusy(); }, 60000))
                return outcome = Fail("the open did not end");
            const QPointF corner(60, 40);
            QWheelEvent wheel(corner, ui.previewView->mapToGlobal(corner), QPoint(),
                              QPoint(0, 3 * 120), Qt::NoButton, Qt::ControlModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(ui.previewView, &wheel);
            if (ui.pictureView->Zoom().fitted ||
                !(ui.pictureView->Zoom() == ui.previewView->Zoom()))
                return outcome = Fail("the views did not zoom together");
            QTest::mouseMove(ui.previewView, corner.toPoint());
            QHelpEvent tip(QEvent::ToolTip, corner.toPoint(),
                           ui.previewView->mapToGlobal(corner.toPoint()));
            QCoreApplication::sendEvent(ui.previewView, &tip);
            QTest::qWait(400);
            form.screen()
                ->grabWindow(0, form.x(), form.y(), form.frameGeometry().width() + 200,
                             form.frameGeometry().height())
                .save(folder + QStringLiteral("/zoomed.png"), "PNG");
            QTest::mouseDClick(ui.pictureView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            if (!ui.previewView->Zoom().fitted)
                return outcome = Fail("a double click did not fit the views");

            // The open dialog starting at the picture shows it.
            form.openDialog().Runner = nullptr;
            QString caption;
            AnswerModal(
                folder + QStringLiteral("/open-dialog-preview.png"),
                [&](QWidget* modal) {
                    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) dialog->reject();
                },
                [&](QWidget* modal) {
                    const auto* pane = dynamic_cast<PicturePreview*>(
                        modal->findChild<QWidget*>(QStringLiteral("PicturePreview")));
                    if (pane == nullptr || pane->Busy()) return false;
                    caption = pane->Content().caption;
                    return !pane->Content().image.isNull();
                });
            form.openDialog().Execute(&form);
            if (caption != QStringLiteral("320 × 200 pixels"))
                return outcome = Fail("the open dialog showed no preview");

            // A save through the real dialog: during the export
            // the window is drawn again where the dialog was.
            const QString largePath = folder + QStringLiteral("/wafer.bmp");
            WriteBitmap(GreyRamp(2400, 1600), largePath);
            form.openDialog().Runner = [&](FileDialog& d) {
                d.FileName = largePath;
                return true;
            };
            QTest::mouseClick(ui.openButton, Qt::LeftButton);
            // The picture is read on a worker.
            if (!QTest::qWaitFor([&] { return !form.isBusy(); }, 60000))
                return outcome = Fail("the open did not end");
            QFile::remove(folder + QStringLiteral("/wafer.cif"));
            form.saveDialog().Runner = nullptr;
            QRect dialogArea;
            AnswerModal(folder + QStringLiteral("/save-dialog.png"), [&](QWidget* modal) {
                dialogArea = QRect(form.mapFromGlobal(modal->frameGeometry().topLeft()),
                                   modal->frameGeometry().size());
                // As the dialog's own button does (QFileDialog hides accept).
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
            });
            double stale = -1;
            bool glowing = false;
            const auto watch =
                QObject::connect(ui.progress, &QProgressBar::valueChanged, [&](int position) {
                    if (stale >= 0 || position < 30) return;
                    glowing = ui.saveButton->Hovered();
                    // The save runs on a worker: the window's event loop
                    // goes on and draws it while the save goes on.
                    stale = 1;  // no second photograph from the turns below
                    QTest::qWait(300);
                    const QImage onScreen = form.screen()->grabWindow(form.winId()).toImage();
                    const QImage drawn = form.grab().toImage();
                    onScreen.save(folder + QStringLiteral("/during-save.png"), "PNG");
                    // The bar shows its new position only after
                    // this, so it is left out.
                    QRect area = dialogArea & form.rect();
                    area.setBottom(
                        std::min(area.bottom(), ui.progress->mapTo(&form, QPoint()).y() - 1));
                    stale =
                        onScreen.size() == drawn.size() ? DifferingShare(onScreen, drawn, area) : 1;
                });
            QTest::mouseClick(ui.saveButton, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return !ui.progress->isVisible(); }, 60000))
                return outcome = Fail("the save through the dialog did not end");
            QObject::disconnect(watch);
            if (!QFile::exists(folder + QStringLiteral("/wafer.cif")))
                return outcome = Fail("the save through the dialog wrote nothing");
            if (stale < 0) return outcome = Fail("the export showed no progress");
            std::printf(
                "window_smoke: %.4f of the closed dialog's area not yet "
                "redrawn during the export\n",
                stale);
            if (stale > 0.02)
                return outcome = Fail("the area under the closed dialog stayed unpainted");
            if (glowing) return outcome = Fail("Save kept its glow during the export");
            outcome = 0;
            return 0;
        });
    if (!errors.isEmpty()) {
        for (const QString& text : errors)
            std::fprintf(stderr, "error box: %s\n", qPrintable(text));
        return 1;
    }
    if (outcome == 0) std::printf("window_smoke: screenshot in %s\n", qPrintable(shotPath));
    return outcome;
}
