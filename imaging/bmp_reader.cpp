#include "core/errors.h"
#include "imaging/readers.h"

namespace pixoran {

PreviewRaster ReadBitmap(InputFile& file) {
    if (file.Size() == 0) return PreviewRaster();
    char magic[2];
    if (file.ReadSome(magic, 2) != 2 || magic[0] != 'B' || magic[1] != 'M')
        throw EInvalidGraphic("Bitmap image is not valid");
    throw EReadError();
}

}  // namespace pixoran
