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
class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's look: the Fusion style, the window icon, names for the
// desktop. Called once after the application object exists.
void PrepareApplication(QApplication& application);

// Creates the main window into Form1 with `createForm`, shows it and runs the
// event loop until it closes. An exception that leaves these steps (a thrown
// object of any kind) is shown in the error box; the result is 0 in every
// case. `runLoop` stands in for the event loop when given (tests).
int RunApplication(const std::function<std::unique_ptr<TForm1>()>& createForm,
                   const std::function<int()>& runLoop = {});

}  // namespace pixoran
