/*
 * Presents pixels already in memory as thresholded cells, mask rows or picture rows, whatever
 * their spacing. Strides locate each channel, and a row buffer is used where the pixels can't be
 * passed on as they lie. ViewMasks ties these together: a plain threshold goes straight through
 * PictureThreshold, while other modes read PictureViewRows, turn each row into tones and cut every
 * layer from them. Both routes blend alpha with the same formula.
 */
#include "pixoran/imaging/picture_view.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "pixoran/core/memory.h"
#include "pixoran/imaging/threshold.h"

namespace pixoran {

namespace {

// The PNG reader blends alpha this way; an RGBA view must give the cells
// its PNG file would.
inline uint8_t BlendAlpha(uint32_t colour, uint32_t alpha, uint32_t background) {
    // Adding 127 rounds to nearest: colour 200 at alpha 128 over 255 gives (25600 + 32385 + 127) /
    // 255 = 227.
    return static_cast<uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

std::unique_ptr<uint8_t[]> RowBuffer(int32_t width, size_t perPixel) {
    // The width must not be negative, as the cast would turn it into a huge size.
    return AllocateBytes(static_cast<size_t>(width) * perPixel);
}

}  // namespace

PictureThreshold::PictureThreshold(const PictureView& picture, int32_t threshold, bool invert)
    : picture_(picture),
      threshold_(threshold),
      invert_(invert),
      direct_(picture.channels == 3 && picture.pixelStride == 3 && picture.channelStride == 1) {
    for (int32_t level = 0; level < 256; ++level)
        feature_[level] = invert ? level > threshold : level <= threshold;
    // Grey rows use the table and packed rows are read in place, so other layouts alone need room
    // for a gathered row.
    if (picture.channels != 1 && !direct_) scratch_ = RowBuffer(picture.width, 3);
}

void PictureThreshold::Row(int32_t y, uint8_t* cells) {
    const uint8_t* row = picture_.Row(y);
    const int32_t width = picture_.width;
    const ptrdiff_t step = picture_.pixelStride;
    if (picture_.channels == 1) {
        // The brightness of a grey pixel is its level.
        for (int32_t x = 0; x < width; ++x) cells[x] = feature_[row[x * step]];
        return;
    }
    if (direct_) {
        // The brightness is the same sum whichever end holds red.
        ThresholdRowToCells(row, cells, width, threshold_, invert_);
        return;
    }
    // The distance between a pixel's channels, so interleaved and separate planes are both
    // gathered by the same loops.
    const ptrdiff_t c = picture_.channelStride;
    uint8_t* rgb = scratch_.get();
    if (picture_.channels == 3) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * step;
            rgb[3 * x] = p[0];
            rgb[3 * x + 1] = p[c];
            rgb[3 * x + 2] = p[2 * c];
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * step;
            const uint32_t alpha = p[3 * c];
            // The background's lowest byte belongs to the first channel: 0x102030 blends 0x30 here
            // and 0x10 into the third.
            rgb[3 * x] = BlendAlpha(p[0], alpha, picture_.background & 255);
            rgb[3 * x + 1] = BlendAlpha(p[c], alpha, picture_.background >> 8 & 255);
            rgb[3 * x + 2] = BlendAlpha(p[2 * c], alpha, picture_.background >> 16 & 255);
        }
    }
    ThresholdRowToCells(rgb, cells, width, threshold_, invert_);
}

MaskViewRows::MaskViewRows(const PictureView& mask) : mask_(mask) {
    // Left null for adjacent pixels, which is how NextRow knows that it can return the view's own
    // memory.
    if (mask.pixelStride != 1) row_ = RowBuffer(mask.width, 1);
}

CellRow MaskViewRows::NextRow() {
    if (next_ >= mask_.height) throw std::out_of_range("no more rows");
    const uint8_t* row = mask_.Row(next_++);
    if (!row_) return CellRow{CellForm::Bytes, row};
    uint8_t* cells = row_.get();
    const ptrdiff_t step = mask_.pixelStride;
    // Gathered cells share one buffer, so a returned row holds good until the next call.
    for (int32_t x = 0; x < mask_.width; ++x) cells[x] = row[x * step];
    return CellRow{CellForm::Bytes, cells};
}

PictureViewCellRows::PictureViewCellRows(const PictureView& picture, int32_t threshold, bool invert)
    : threshold_(picture, threshold, invert),
      width_(picture.width),
      height_(picture.height),
      row_(RowBuffer(picture.width, 1)) {}

CellRow PictureViewCellRows::NextRow() {
    if (next_ >= height_) throw std::out_of_range("no more rows");
    threshold_.Row(next_++, row_.get());
    // The same buffer is handed out each time; a caller that keeps a row must copy it.
    return CellRow{CellForm::Bytes, row_.get()};
}

PictureViewRows::PictureViewRows(const PictureView& picture) : picture_(picture) {
    if (picture.channels == 1) {
        SetFormat(picture.width, picture.height, PixelForm::Index8);
        ColourTable& colours = MutableColours();
        // A grey ramp, where index equals brightness, lets grey pixels pass as indexed ones
        // without conversion.
        for (size_t level = 0; level < 256; ++level)
            colours[3 * level] = colours[3 * level + 1] = colours[3 * level + 2] =
                static_cast<uint8_t>(level);
        if (picture.pixelStride != 1) row_ = RowBuffer(picture.width, 1);
    } else {
        SetFormat(picture.width, picture.height, PixelForm::Bgr24);
        row_ = RowBuffer(picture.width, 3);
    }
    // With no pixels across, NextRow hands out empty rows and ReadRow isn't reached.
    if (picture.width == 0) SetBlank();
}

const uint8_t* PictureViewRows::ReadRow(int32_t y, uint8_t* room) {
    const uint8_t* row = picture_.Row(y);
    const int32_t width = picture_.width;
    const ptrdiff_t step = picture_.pixelStride;
    // Adjacent grey pixels are returned from the view itself and room stays unwritten, so callers
    // must use the returned pointer.
    if (picture_.channels == 1 && !row_) return row;
    uint8_t* out = room != nullptr ? room : row_.get();
    if (picture_.channels == 1) {
        for (int32_t x = 0; x < width; ++x) out[x] = row[x * step];
        return out;
    }
    const ptrdiff_t c = picture_.channelStride;
    if (picture_.channels == 3) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * step;
            // The view's first channel goes last, since Bgr24 rows start with blue.
            out[3 * x] = p[2 * c];
            out[3 * x + 1] = p[c];
            out[3 * x + 2] = p[0];
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * step;
            const uint32_t alpha = p[3 * c];
            out[3 * x] = BlendAlpha(p[2 * c], alpha, picture_.background >> 16 & 255);
            out[3 * x + 1] = BlendAlpha(p[c], alpha, picture_.background >> 8 & 255);
            out[3 * x + 2] = BlendAlpha(p[0], alpha, picture_.background & 255);
        }
    }
    return out;
}

// The caller's buffer needs width * height bytes for a threshold, and that much for each layer in
// other modes.
void ViewMasks(const PictureView& picture, const MaskMode& mode, uint8_t* cells) {
    const size_t width = static_cast<size_t>(picture.width);
    if (mode.kind == MaskModeKind::Threshold) {
        PictureThreshold rows(picture, mode.threshold, mode.invert);
        for (int32_t y = 0; y < picture.height; ++y) rows.Row(y, cells + y * width);
        return;
    }
    const std::vector<LayerTones> layers = ModeLayers(mode);
    const size_t plane = width * static_cast<size_t>(picture.height);
    PictureViewRows rows(picture);
    ModeKernel kernel(mode, picture.width);
    // One row of tones serves all layers, so each picture row is read and converted once. At least
    // one byte is requested, even for a width of zero.
    const std::unique_ptr<uint8_t[]> tones = AllocateBytes(std::max<size_t>(width, 1));
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* pixels = rows.NextRow();
        kernel.ToneRow(rows.Form(), pixels, rows.Colours(), tones.get());
        // Layers lie one after another as full planes: at 10 by 5 pixels, layer 1, row 2 starts at
        // 50 + 20 = 70.
        for (size_t k = 0; k < layers.size(); ++k)
            LayerCellRow(tones.get(), picture.width, layers[k],
                         cells + k * plane + static_cast<size_t>(y) * width);
    }
}

}  // namespace pixoran
