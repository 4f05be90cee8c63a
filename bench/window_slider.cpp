// The threshold slider's steps on a large picture: window_slider PICTURE
// [STEPS]. Runs on the offscreen platform in a 1280 x 800 window and moves the
// slider one step at a time, twice: with every preview built at once on the
// window's thread, and with large previews built on a worker (the window's
// own rule). For each it prints, in milliseconds, the window's thread's time
// per step (the step's handlers, and the repaint that follows) and the time
// until the step's preview is on the screen, as median and worst of the steps.
#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "main_window.h"

namespace {

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures Summary(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_slider PICTURE [STEPS]\n");
        return 2;
    }
    const int steps = argc > 2 ? std::max(2, std::atoi(argv[2])) : 40;
    pixoran::MainWindow window;
    window.resize(1280, 800);
    window.show();
    window.openPictureFile(QString::fromLocal8Bit(argv[1]));
    while (window.isBusy() || window.isPreviewPending())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!window.hasPicture()) return 1;
    QSlider* slider = nullptr;
    for (QSlider* candidate : window.findChildren<QSlider*>())
        if (candidate->maximum() == 255) slider = candidate;
    if (slider == nullptr) return 1;
    std::printf("%d x %d pixels, %d steps\n", window.picture().Width(), window.picture().Height(),
                steps);

    const struct {
        const char* name;
        int64_t workerPixels;
    } runs[] = {{"at once", std::numeric_limits<int64_t>::max()},
                {"worker", -1 /* the window's own rule */}};
    const int64_t ownRule = window.previewWorkerPixels();
    for (const auto& run : runs) {
        window.setPreviewWorkerPixels(run.workerPixels < 0 ? ownRule : run.workerPixels);
        std::vector<double> stepTimes, shownTimes;
        for (int step = 0; step < steps; ++step) {
            QElapsedTimer clock;
            clock.start();
            slider->setValue(slider->value() + (step % 2 == 0 ? 1 : -1));
            QApplication::processEvents();  // the repaint the step asks for
            stepTimes.push_back(clock.nsecsElapsed() / 1e6);
            while (window.isPreviewPending())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();  // the preview's repaint
            shownTimes.push_back(clock.nsecsElapsed() / 1e6);
        }
        const Figures step = Summary(stepTimes), shown = Summary(shownTimes);
        std::printf(
            "%-8s window thread per step: median %.1f ms, worst %.1f ms; "
            "preview shown after: median %.1f ms, worst %.1f ms\n",
            run.name, step.median, step.worst, shown.median, shown.worst);
    }
    return 0;
}
