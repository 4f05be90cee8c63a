// Not part of this build yet: refused with a clear message rather than read wrongly.
#include "core/errors.h"
#include "imaging/readers.h"

namespace pixoran {

PreviewRaster ReadIcon(InputFile&) {
    throw EInvalidGraphic("Icon pictures cannot be read by this version yet");
}

}  // namespace pixoran
