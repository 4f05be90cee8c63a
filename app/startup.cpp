#include "startup.h"

#include <QStyleFactory>

#include "button_pictures.h"
#include "error_box.h"

namespace pixoran {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

void PrepareApplication(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("Pixoran"));
    QApplication::setApplicationVersion(QStringLiteral("4.0"));
    // Ties the window to pixoran.desktop, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("pixoran"));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    application.setWindowIcon(AppIcon());
}

int RunApplication(const std::function<std::unique_ptr<TForm1>()>& createForm,
                   const std::function<int()>& runLoop) {
    std::unique_ptr<TForm1> form;
    try {
        // On X11 and Wayland every top-level window has its own task-bar
        // entry, so the main window gets one without further settings.
        form = createForm();
        Form1 = form.get();
        form->show();
        if (runLoop)
            runLoop();
        else
            QApplication::exec();
    } catch (...) {
        HandleException(std::current_exception());
    }
    return 0;
}

}  // namespace pixoran
