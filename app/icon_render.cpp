// Renders the program's icon into <folder>/<size>/pixoran.png for each size
// given, for the desktop's icon theme. Run at build time.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "button_pictures.h"

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: pixoran-icon-render <folder> <size>...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString folder =
            QString::fromLocal8Bit(argv[1]) + QLatin1Char('/') + QString::number(size);
        if (size <= 0 || !QDir().mkpath(folder) ||
            !pixoran::AppIconImage(size).save(folder + QStringLiteral("/pixoran.png"), "PNG")) {
            std::fprintf(stderr, "pixoran-icon-render: cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
