// Not part of this build yet: refused with a clear message rather than read wrongly.
#include "core/errors.h"
#include "imaging/readers.h"

namespace pixoran {

PreviewRaster ReadPng(InputFile&) {
    throw EInvalidGraphic("PNG pictures cannot be read by this version yet");
}

}  // namespace pixoran
