// Device-independent bitmaps (DIBs): the information header, colour table and
// pixel data that a bitmap file holds after its 14-byte file header, and that an
// icon holds for each image it does not store as PNG. Private to the bitmap and
// icon readers.
//
// Words used here:
//   stored row  one row of pixel data as the file holds it, padded to 4 bytes.
//   bottom-up   the first stored row is the lowest row of the picture (a
//               positive height in the header); a top-down picture (negative
//               height) stores its top row first. The raster always has row 0
//               at the top.
//   bit fields  a 16- or 32-bit pixel read as one little-endian word, each
//               channel picked out by a mask of adjacent bits.
//
// Every function reads from the file's current position and throws
// EReadError ("Stream read error") when the file ends before the data it needs,
// and EInvalidGraphic ("Bitmap image is not valid") for a header this reader
// refuses. The icon reader turns both into its own message.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pixoran/core/preview_raster.h"
#include "pixoran/imaging/input_file.h"
#include "pixoran/imaging/picture_rows.h"

namespace pixoran::dib {

inline constexpr const char* kInvalidBitmap = "Bitmap image is not valid";

enum class Compression { Rgb, Rle8, Rle4, BitFields };

struct DibHeader {
    uint32_t headerSize = 0;  // 12 (OS/2 1.x), 16..64 (OS/2 2.x), 40, 52, 56, 108, 124
    int32_t width = 0;
    int32_t height = 0;  // rows of the picture, never negative
    bool topDown = false;
    uint16_t bitCount = 0;  // 1, 4, 8, 16, 24 or 32
    Compression compression = Compression::Rgb;
    // Channel masks for 16- and 32-bit pixels: red, green, blue, alpha. Filled
    // with the defaults (5-5-5 and B,G,R,A bytes) when the file gives none.
    std::array<uint32_t, 4> masks{};
    uint32_t paletteEntrySize = 4;  // 3 for OS/2 1.x headers
    uint32_t paletteEntries = 0;    // colour-table entries the file stores
};

// Colour table resolved to 24-bit colours, three bytes (blue, green, red) per
// index. Indices the file's table does not reach are black.
using Palette = std::array<uint8_t, 256 * 3>;

// Reads the information header (and, after a 40-byte header with bit fields,
// the masks that follow it) and checks it. The file stays just past them, at
// the colour table.
DibHeader ReadDibHeader(InputFile& file);

// Reads `entries` colour-table entries of `header`'s kind and keeps the ones
// its bit count can address.
Palette ReadPalette(InputFile& file, const DibHeader& header, uint32_t entries);

// How the rows of a DIB become picture rows.
enum class DibUse {
    Bitmap,  // a bitmap file: native forms (1-bit, palette indices, colour)
    Icon,    // an icon image: colour rows, masked by the 1-bit AND mask
             // that follows them, or (32-bit pixels with alpha anywhere)
             // blended over the background (black unless chosen), each
             // channel c over b giving (c × a + b × (255 − a) + 127) / 255;
             // masked pixels take the background colour
};

// Opens the pixel data that start at the file's current position as rows of a
// header.width × header.height picture, top row first. Before any buffer of
// the picture's size could exist it checks that the file can hold the stored
// rows (for RLE data: that the compressed bytes left can plausibly describe
// the picture) and throws EReadError otherwise.
//
// Rows: 1-bit pixels arrive as Bits1, 4- and 8-bit ones and RLE data as
// Index8 (colours from `palette`), 16-, 24- and 32-bit ones as Bgr24; icons
// always as Bgr24. Stored rows are read in blocks of about a megabyte, from
// the end backwards for a bottom-up picture, so each byte is read once; RLE
// data, which cannot be entered in the middle, are first run through once to
// note where each block of rows starts.
std::unique_ptr<PictureRows> OpenDibRows(InputFile& file, const DibHeader& header,
                                         const Palette& palette, DibUse use,
                                         std::optional<uint32_t> background = std::nullopt);

// Bytes in one stored row of `width` pixels at `bitCount` bits.
inline uint64_t StoredRowBytes(int32_t width, uint32_t bitCount) {
    return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

}  // namespace pixoran::dib
