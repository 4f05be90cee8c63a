// Not part of this build yet: refused with a clear message rather than read wrongly.
#include "core/errors.h"
#include "imaging/readers.h"

namespace pixoran {

PreviewRaster ReadJpeg(InputFile&) {
    throw EInvalidGraphic("JPEG pictures cannot be read by this version yet");
}

}  // namespace pixoran
