// Small copies of pictures: a block of a raster shrunk by averaging (for a
// view far zoomed out), and the thumbnail of a picture file that a file
// dialog shows beside the file list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pixoran/core/preview_raster.h"

namespace pixoran {

// A block of a raster: columns left .. left + width − 1, rows top .. top +
// height − 1 (row 0 at the top).
struct RasterBlock {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

// `block` of `picture` (which must lie inside it) at width × height pixels,
// no larger than the block: each pixel the rounded mean of the pixels of the
// block it covers (target pixel x covers block columns x × block.width / width
// up to, not including, (x + 1) × block.width / width; rows likewise). With
// `step` > 1 only every step-th row and column of the block is taken, for
// blocks too large to read whole. A target pixel that no taken pixel falls in
// takes the pixel at its first column and row. Throws EOutOfMemory when the
// result's storage cannot be had.
PreviewRaster ShrinkBlock(const PreviewRaster& picture, RasterBlock block, int32_t width,
                          int32_t height, int32_t step = 1);

// The size of the thumbnail of a width × height picture: the picture fitted
// into maxSide × maxSide with its shape kept, never enlarged, each side at
// least 1 pixel (0 × 0 for an empty picture).
struct ThumbnailSize {
    int32_t width = 0, height = 0;
};
ThumbnailSize ThumbnailSizeFor(int32_t width, int32_t height, int32_t maxSide);

struct ThumbnailOptions {
    int32_t maxSide = 160;                       // the thumbnail fits in maxSide × maxSide
    uint64_t maxFileBytes = uint64_t{64} << 20;  // larger files are not read
    size_t maxPictureBytes = size_t{64} << 20;   // nor pictures whose raster is larger
    uint32_t windowColour = Rgb(255, 255, 255);  // as LoadOptions::windowColour
};

struct Thumbnail {
    // Not read, or given up: the file or its picture is past the limits.
    bool tooLarge = false;
    // The picture's size in pixels (0 × 0 when tooLarge).
    int32_t pictureWidth = 0, pictureHeight = 0;
    // The picture shrunk to ThumbnailSizeFor (the picture itself when it is
    // that small already); empty when tooLarge or the picture is empty.
    PreviewRaster picture;
};

// The thumbnail of the picture file at `path`, read by the loader with the
// open operation's rules. A file of a known kind larger than maxFileBytes is
// not read at all; a picture whose raster would exceed maxPictureBytes fails
// as its raster is asked for, before its data are decoded (the limit holds
// for the calling thread only, so the caller may run this on a thread of its
// own). Both give tooLarge. Throws what LoadPicture throws for a file it
// cannot open or read, except EOutOfMemory.
Thumbnail MakeThumbnail(const std::string& path, const ThumbnailOptions& options);

}  // namespace pixoran
