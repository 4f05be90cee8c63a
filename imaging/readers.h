// The picture readers, one per kind. Each reads one picture from the file's
// current position (the loader hands over a freshly opened file; the icon
// reader hands over the file placed at a PNG-compressed image), row by row
// (picture_rows.h): Open<Kind>Rows reads the header and returns the reader,
// which holds on to the file (it must outlive the reader); Read<Kind> reads
// the whole picture through the same rows into a 24-bit raster (row 0 at the
// top). Both throw that kind's error:
//
//   bitmap  EInvalidGraphic "Bitmap image is not valid" (no "BM", or a header
//           we cannot read), EReadError "Stream read error" (the file ends early)
//   GIF     EInvalidGraphic "Invalid GIF signature" (no GIF), and for damaged
//           files "Invalid GIF data", "Premature end of GIF data",
//           "Invalid GIF screen descriptor", "Invalid GIF image descriptor",
//           "Invalid GIF record"
//   PNG     EInvalidGraphic "The file being read is not a valid "Portable
//           Network Graphics" image because it contains an invalid header. ..."
//           (no PNG), "This "Portable Network Graphics" image is not valid
//           because it contains invalid pieces of data (crc error)" and the
//           like for damaged files
//   JPEG    EInvalidGraphic "JPEG error #<libjpeg message number>"
//   TIFF    EInvalidGraphic "Invalid image"
//   icon    EInvalidGraphic "Icon image is not valid"
//
// and EOutOfMemory when the picture does not fit in memory. No reader
// allocates more than the file's declared content can justify before the data
// have arrived. The header's errors come from opening, the data's from the
// rows; a whole-picture read allocates its raster in between, as the readers
// always have.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pixoran/core/preview_raster.h"
#include "pixoran/imaging/input_file.h"
#include "pixoran/imaging/picture_rows.h"

namespace pixoran {

std::unique_ptr<PictureRows> OpenBitmapRows(InputFile& file);
std::unique_ptr<PictureRows> OpenGifRows(InputFile& file, uint32_t windowColour);
// PNG: `background` as LoadOptions::background.
std::unique_ptr<PictureRows> OpenPngRows(InputFile& file,
                                         std::optional<uint32_t> background = std::nullopt);
std::unique_ptr<PictureRows> OpenJpegRows(InputFile& file);
std::unique_ptr<PictureRows> OpenTiffRows(InputFile& file);
// Icons: `background` as LoadOptions::background.
std::unique_ptr<PictureRows> OpenIconRows(InputFile& file,
                                          std::optional<uint32_t> background = std::nullopt);

PreviewRaster ReadBitmap(InputFile& file);
PreviewRaster ReadGif(InputFile& file, uint32_t windowColour);
PreviewRaster ReadPng(InputFile& file);
PreviewRaster ReadJpeg(InputFile& file);
PreviewRaster ReadTiff(InputFile& file);
PreviewRaster ReadIcon(InputFile& file);

}  // namespace pixoran
