// Pixoran: turns a raster picture into CIF mask geometry. One window; no
// command line, nothing stored between runs.
#include "startup.h"

int main(int argc, char* argv[]) {
    pixoran::TApplication application(argc, argv);
    pixoran::PrepareApplication(application);
    return pixoran::RunApplication([] { return std::make_unique<pixoran::TForm1>(); });
}
