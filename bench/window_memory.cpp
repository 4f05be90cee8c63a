// Peak memory of the window for one open and one save of a large picture:
// window_memory PICTURE OUTPUT.cif [polygons]. Runs on the offscreen platform
// and prints the peak resident size per picture pixel.
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <cstdio>
#include <memory>

#include "main_window.h"

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_memory PICTURE OUTPUT.cif [polygons]\n");
        return 2;
    }
    pixoran::MainWindow window;
    window.show();
    const QString picture = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    window.openDialog().Runner = [&](pixoran::FileDialog& d) {
        d.FileName = picture;
        return true;
    };
    window.saveDialog().Runner = [&](pixoran::FileDialog& d) {
        d.FileName = output;
        return true;
    };
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        if (box->text() == "Use polygons") box->setChecked(argc > 3);
    // The open and the save run on workers; each has ended when the window
    // is no longer busy.
    const auto waitForWorker = [&] {
        while (window.isBusy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    window.openPicture();
    waitForWorker();
    QApplication::processEvents();  // let the views paint the picture once
    window.savePicture();
    waitForWorker();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double pixels = double(window.picture().Width()) * window.picture().Height();
    std::printf("%s: %d x %d, peak %.0f MiB = %.2f bytes/pixel\n", argc > 3 ? "polygons" : "boxes",
                window.picture().Width(), window.picture().Height(), usage.ru_maxrss / 1024.0,
                pixels > 0 ? usage.ru_maxrss * 1024.0 / pixels : 0.0);
    return window.hasPicture() ? 0 : 1;
}
