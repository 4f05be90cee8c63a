// The picture loader: chooses a reader by the file name's extension and reads
// the file into a 24-bit raster.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pixoran/core/preview_raster.h"

namespace pixoran {

enum class PictureKind { Gif, Png, Jpeg, Bitmap, Tiff, Icon };

struct LoadOptions {
    // The colour of transparent GIF pixels when the file has no global colour
    // table: the window system's window colour, which the window supplies.
    uint32_t windowColour = Rgb(255, 255, 255);
    // Told what a damaged picture that still reads was made up of
    // (PictureRows::OnDamage).
    std::function<void(const std::string& what)> onDamage;
    // The colour transparent pixels are blended over: PNG alpha and
    // transparency tables, icon alpha and masks, and GIF's transparent pixels
    // without a global colour table (the window colour above). Without it
    // PNG and icons blend over black, PNG palettes' fully transparent entries
    // keep their colour, and onTransparency is told when a PNG or icon has
    // transparent pixels.
    std::optional<uint32_t> background;
    std::function<void(const std::string& how)> onTransparency;
};

// The characters after the last "." of the last path component, without the
// dot, letter case kept; empty when that component has no dot.
std::string ExtensionOf(std::string_view path);

// The kind for an extension, ignoring letter case: gif, png, jpg/jpeg, bmp,
// tif/tiff, ico.
std::optional<PictureKind> KindForExtension(std::string_view extension);

// Loads the picture at `path`: opens it by rows (picture_rows.h) and reads
// them all into a 24-bit raster, row 0 at the top. Throws EInvalidGraphic
// "Unknown picture file extension (.<ext>)" for an extension not in the table
// (names without one included), EFOpenError when the file cannot be opened,
// and the reader's error when its content does not read (see readers.h).
PreviewRaster LoadPicture(const std::string& path, const LoadOptions& options = {});

}  // namespace pixoran
