// Peak memory of the window for one open and one save of a large picture:
// window_memory PICTURE OUTPUT.cif [polygons]. Runs on the offscreen platform
// and prints the peak resident size per picture pixel.
#include <sys/resource.h>

#include <QApplication>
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
    auto form = std::make_unique<pixoran::TForm1>();
    pixoran::Form1 = form.get();
    form->show();
    const QString picture = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    form->OpenPictureDialog1->Runner = [&](pixoran::TFileDialog& d) {
        d.FileName = picture;
        return true;
    };
    form->SaveDialog1->Runner = [&](pixoran::TFileDialog& d) {
        d.FileName = output;
        return true;
    };
    form->AdvOfficeCheckBox1->setChecked(argc > 3);
    form->AdvGlowButton1aClick();
    QApplication::processEvents();  // let the views paint the picture once
    form->AdvGlowButton2Click();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double pixels = double(form->Picture().Width()) * form->Picture().Height();
    std::printf("%s: %d x %d, peak %.0f MiB = %.2f bytes/pixel\n", argc > 3 ? "polygons" : "boxes",
                form->Picture().Width(), form->Picture().Height(), usage.ru_maxrss / 1024.0,
                pixels > 0 ? usage.ru_maxrss * 1024.0 / pixels : 0.0);
    return form->ImageLoaded ? 0 : 1;
}
