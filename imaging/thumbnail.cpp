/*
 * Makes a small picture of an image file within limits on file size and memory. MakeThumbnail
 * checks the file's size, loads the picture, asks ThumbnailSizeFor for the target size and lets
 * ShrinkBlock average the pixels down when that size differs. A file or picture over its limit
 * comes back as a result marked too large, while other failures of loading reach the caller as
 * exceptions.
 */
#include "pixoran/imaging/thumbnail.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/imaging/picture_loader.h"

namespace pixoran {

// Maps the sampled columns to target columns once, then sums and divides one target row at a time.
// `block` must lie inside `picture`, as it is not clipped here.
PreviewRaster ShrinkBlock(const PreviewRaster& picture, RasterBlock block, int32_t width,
                          int32_t height, int32_t step) {
    PreviewRaster shrunk(width, height);
    if (shrunk.Empty() || block.width <= 0 || block.height <= 0) return shrunk;
    // A step of 0 would keep the loops below from ending.
    step = std::max(step, 1);
    // The block's columns taken, their byte offsets in a row and the target
    // column each falls in; the sums of one target row, per channel.
    std::vector<size_t> offsets;
    std::vector<int32_t> targets;
    std::vector<uint32_t> perColumn(static_cast<size_t>(width), 0);
    for (int32_t x = 0; x < block.width; x += step) {
        // With 10 columns shrunk to 3, x = 0..3 fall in column 0, 4..6 in 1 and 7..9 in 2.
        const auto column = static_cast<int32_t>(int64_t{x} * width / block.width);
        offsets.push_back(3 * static_cast<size_t>(block.left + x));
        targets.push_back(column);
        ++perColumn[static_cast<size_t>(column)];
    }
    std::vector<uint64_t> sums(3 * static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        // Each range ends where the next begins: 10 rows into 3 give 0..2, 3..5 and 6..9.
        const auto first = static_cast<int32_t>(int64_t{y} * block.height / height);
        const auto end = static_cast<int32_t>(int64_t{y + 1} * block.height / height);
        uint32_t rows = 0;
        for (int32_t row = first; row < end; row += step, ++rows) {
            const uint8_t* bytes = picture.Row(block.top + row);
            for (size_t i = 0; i < offsets.size(); ++i) {
                uint64_t* sum = &sums[3 * static_cast<size_t>(targets[i])];
                const uint8_t* pixel = bytes + offsets[i];
                sum[0] += pixel[0];
                sum[1] += pixel[1];
                sum[2] += pixel[2];
            }
        }
        uint8_t* to = shrunk.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint64_t count = uint64_t{perColumn[static_cast<size_t>(x)]} * rows;
            // No sample fell here, as when enlarging or when the step skips a column, so one
            // source pixel is copied and a division by zero avoided.
            if (count == 0) {
                const uint8_t* pixel =
                    picture.Row(block.top + first) +
                    3 * static_cast<size_t>(block.left + int64_t{x} * block.width / width);
                std::copy(pixel, pixel + 3, to + 3 * x);
                continue;
            }
            const uint64_t* sum = &sums[3 * static_cast<size_t>(x)];
            // Adding half the count rounds to nearest: sum 10 over 4 samples gives 12 / 4 = 3.
            for (int channel = 0; channel < 3; ++channel)
                to[3 * x + channel] = static_cast<uint8_t>((sum[channel] + count / 2) / count);
        }
    }
    return shrunk;
}

// Never enlarges. With maxSide 256, 4000 x 3000 becomes 256 x 192, and 4000 x 3 becomes 256 x 1
// because a side is kept at 1 or more.
ThumbnailSize ThumbnailSizeFor(int32_t width, int32_t height, int32_t maxSide) {
    if (width <= 0 || height <= 0 || maxSide <= 0) return {};
    if (width <= maxSide && height <= maxSide) return {width, height};
    if (width >= height)
        return {maxSide,
                static_cast<int32_t>(std::max<int64_t>(1, int64_t{height} * maxSide / width))};
    return {static_cast<int32_t>(std::max<int64_t>(1, int64_t{width} * maxSide / height)), maxSide};
}

Thumbnail MakeThumbnail(const std::string& path, const ThumbnailOptions& options) {
    Thumbnail thumbnail;
    // A file of an unknown kind goes to the loader, which names the problem.
    if (KindForExtension(ExtensionOf(path))) {
        std::error_code error;
        const uintmax_t bytes = std::filesystem::file_size(path, error);
        // If the size cannot be read, the loader still gets its try at the file.
        if (!error && bytes > options.maxFileBytes) {
            thumbnail.tooLarge = true;
            return thumbnail;
        }
    }
    PreviewRaster picture;
    try {
        // Lives to the end of the try block, so it spans both loading and shrinking.
        const ThreadAllocationLimit limit(options.maxPictureBytes);
        LoadOptions load;
        load.windowColour = options.windowColour;
        picture = LoadPicture(path, load);
        thumbnail.pictureWidth = picture.Width();
        thumbnail.pictureHeight = picture.Height();
        const ThumbnailSize size =
            ThumbnailSizeFor(picture.Width(), picture.Height(), options.maxSide);
        if (size.width == picture.Width() && size.height == picture.Height()) {
            thumbnail.picture = std::move(picture);
        } else {
            thumbnail.picture = ShrinkBlock(picture, {0, 0, picture.Width(), picture.Height()},
                                            size.width, size.height);
        }
    } catch (const EOutOfMemory&) {
        // A fresh result, so a picture size noted before memory ran out is dropped.
        return Thumbnail{true, 0, 0, {}};
    }
    return thumbnail;
}

}  // namespace pixoran
