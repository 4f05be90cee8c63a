// Kinds whose readers are not part of this build yet: they are refused with a
// clear message rather than read wrongly.
#include "core/errors.h"
#include "imaging/readers.h"

namespace pixoran {

namespace {
[[noreturn]] void NotYet(const char* kind) {
    throw EInvalidGraphic(std::string(kind) + " pictures cannot be read by this version yet");
}
}  // namespace

PreviewRaster ReadGif(InputFile&, uint32_t) { NotYet("GIF"); }
PreviewRaster ReadPng(InputFile&) { NotYet("PNG"); }
PreviewRaster ReadJpeg(InputFile&) { NotYet("JPEG"); }
PreviewRaster ReadTiff(InputFile&) { NotYet("TIFF"); }
PreviewRaster ReadIcon(InputFile&) { NotYet("Icon"); }

}  // namespace pixoran
