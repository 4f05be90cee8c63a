#include "startup.h"

#include <QStyleFactory>
#include <QTimer>
#include <cstdio>

#include "button_pictures.h"
#include "desktop_open.h"
#include "error_box.h"
#include "window_memory.h"

namespace pixoran {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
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

int RunApplication(const std::function<std::unique_ptr<MainWindow>()>& createWindow,
                   const std::function<int(MainWindow&)>& runLoop, const QString& pictureFile) {
    std::unique_ptr<MainWindow> window;
    try {
        // On X11 and Wayland every top-level window has its own task-bar
        // entry, so the main window gets one without further settings.
        window = createWindow();
        window->show();
        if (!pictureFile.isEmpty()) {
            // From inside the loop, so the window is up under the wait cursor
            // and an error box has it as its owner.
            MainWindow* shown = window.get();
            QTimer::singleShot(0, shown,
                               [shown, pictureFile] { shown->openPictureFile(pictureFile); });
        }
        if (runLoop)
            runLoop(*window);
        else
            QApplication::exec();
    } catch (...) {
        HandleException(std::current_exception());
    }
    return 0;
}

int RunProgram(const QStringList& arguments) {
    const StartRequest request = ParseCommandLine(arguments);
    switch (request.action) {
        case StartRequest::Action::Help:
        case StartRequest::Action::Version:
            std::fputs(qPrintable(request.text), stdout);
            return 0;
        case StartRequest::Action::Fail:
            std::fprintf(stderr, "pixoran: %s\nTry 'pixoran --help' for more information.\n",
                         qPrintable(request.text));
            return 2;
        case StartRequest::Action::Run:
            break;
    }
    return RunApplication([] { return std::make_unique<MainWindow>(UserSettingsStore()); }, {},
                          request.pictureFile);
}

}  // namespace pixoran
