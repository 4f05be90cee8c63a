// A smoke run of the real window on an X server (run under xvfb-run): start
// as the program does, open a picture with the mouse, save it as CIF, and
// keep a screenshot of the window as pixoran.png in the folder given.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <functional>

#include "app_test_support.h"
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

// Once a modal window is up and drawn, photographs the screen into `shot`
// and lets `answer` close it, as a user would.
void AnswerModal(const QString& shot, const std::function<void(QWidget*)>& answer) {
    auto* poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, shot, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(400, modal, [modal, shot, answer] {
            modal->screen()->grabWindow(0).save(shot, "PNG");
            answer(modal);
        });
    });
    poll->start();
}

int Fail(const char* what) {
    std::fprintf(stderr, "window_smoke: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    TApplication application(argc, argv);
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
    RunApplication([] { return std::make_unique<TForm1>(); },
                   [&]() -> int {
                       TForm1& form = *Form1;
                       if (!QTest::qWaitForWindowExposed(&form)) return outcome = Fail("no window");
                       QTest::qWait(200);
                       // The window as it starts, before any picture.
                       form.screen()
                           ->grabWindow(form.winId())
                           .save(folder + QStringLiteral("/pixoran-start.png"), "PNG");
                       form.OpenPictureDialog1->Runner = [&](TFileDialog& d) {
                           d.FileName = picturePath;
                           return true;
                       };
                       form.SaveDialog1->Runner = [&](TFileDialog& d) {
                           d.FileName = cifPath;
                           return true;
                       };
                       QTest::mouseClick(form.AdvGlowButtonOpen, Qt::LeftButton);
                       if (!form.ImageLoaded || !form.AdvGlowButtonSave->isEnabled())
                           return outcome = Fail("the picture did not open");
                       QTest::mouseClick(form.AdvGlowButtonSave, Qt::LeftButton);
                       const std::string cif = ReadBytes(cifPath);
                       if (cif.find("\r\nL L1;B ") == std::string::npos || cif.size() < 3 ||
                           cif.compare(cif.size() - 3, 3, "E\r\n") != 0)
                           return outcome = Fail("the CIF file was not written");
                       // The real dialog and the real error box, each
                       // photographed and answered.
                       QStringList filters;
                       form.OpenPictureDialog1->Runner = nullptr;
                       AnswerModal(folder + QStringLiteral("/open-dialog.png"),
                                   [&](QWidget* modal) {
                                       if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                                           filters = dialog->nameFilters();
                                           dialog->reject();
                                       }
                                   });
                       if (form.OpenPictureDialog1->Execute(&form) || filters.size() != 9)
                           return outcome = Fail("the open dialog did not show its filter");
                       QString boxText;
                       const ErrorBoxHook recording = SetErrorBoxHook({});
                       form.OpenPictureDialog1->Runner = [&](TFileDialog& d) {
                           d.FileName = folder + QStringLiteral("/notes.txt");
                           return true;
                       };
                       AnswerModal(folder + QStringLiteral("/error-box.png"), [&](QWidget* modal) {
                           if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                               boxText = box->text();
                               box->button(QMessageBox::Ok)->click();
                           }
                       });
                       QTest::mouseClick(form.AdvGlowButtonOpen, Qt::LeftButton);
                       SetErrorBoxHook(recording);
                       if (boxText != QStringLiteral("Unknown picture file extension (.txt)"))
                           return outcome = Fail("the error box did not show");

                       // Let the window settle, then photograph it with the
                       // mouse over "Open..." to show its glow.
                       QTest::mouseMove(form.AdvGlowButtonOpen, QPoint(60, 26));
                       QTest::qWait(300);
                       const QPixmap shot = form.screen()->grabWindow(form.winId());
                       if (shot.isNull() || !shot.save(shotPath, "PNG"))
                           return outcome = Fail("no screenshot");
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
