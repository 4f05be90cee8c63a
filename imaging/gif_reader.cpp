// Not part of this build yet: refused with a clear message rather than read wrongly.
#include "core/errors.h"
#include "imaging/readers.h"

namespace pixoran {

PreviewRaster ReadGif(InputFile&, uint32_t) {
    throw EInvalidGraphic("GIF pictures cannot be read by this version yet");
}

}  // namespace pixoran
