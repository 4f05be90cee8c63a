// Pixoran: turns a raster picture into CIF mask geometry. One window; the
// command line may name a picture to open (pixoran --help).
#include "startup.h"

int main(int argc, char* argv[]) {
    pixoran::Application application(argc, argv);
    pixoran::PrepareApplication(application);
    return pixoran::RunProgram(QCoreApplication::arguments());
}
