// Start-up of the desktop program.
#pragma once

#include <QApplication>
#include <functional>
#include <memory>

#include "main_window.h"

namespace pixoran {

// The application object. An exception that leaves the handling of any event
// is shown in the error box and the event loop goes on (the window's handlers
// catch their own; this catches what escapes elsewhere).
class Application : public QApplication {
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's look: the Fusion style, the window icon, names for the
// desktop. Called once after the application object exists.
void PrepareApplication(QApplication& application);

// Creates the main window with `createWindow`, shows it and runs the event
// loop until it closes; the window is destroyed before this returns. With a
// `pictureFile` (from the command line) the loop's first turn, the window
// showing, opens it as "Open..." would; a failure shows the error box over the
// empty window. An exception that leaves these steps (a thrown object of any
// kind) is shown in the error box; the result is 0 in every case. `runLoop`
// stands in for the event loop when given (tests); it gets the window.
int RunApplication(const std::function<std::unique_ptr<MainWindow>()>& createWindow,
                   const std::function<int(MainWindow&)>& runLoop = {},
                   const QString& pictureFile = {});

// The whole program for `arguments` (the command line after Qt took its own
// options): --help and --version print to stdout, a bad command line prints
// to stderr and gives 2; otherwise the window runs as RunApplication, with
// the user's settings store and the picture named, and the result is 0.
int RunProgram(const QStringList& arguments);

}  // namespace pixoran
