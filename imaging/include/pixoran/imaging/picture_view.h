// Pictures and masks held in memory, as the window and NumPy hold them, read
// as the export run's cell rows or as picture rows, without a copy.
//
// A PictureView is a pointer to the first pixel's first channel and the
// strides in bytes between rows, pixels and channels (any sign, any size, as
// NumPy slices and transposes make them, or a blue-green-red raster seen from
// its red byte with a channel stride of -1).
//
// Two kinds of view:
//   mask     one channel, one byte per cell: 0 is background, any other
//            value a feature.
//   picture  one channel (grey), three (red, green, blue) or four (red,
//            green, blue, alpha). Alpha is blended over `background` (black
//            unless chosen) as the PNG reader blends it
//            ((c × a + b × (255 − a) + 127) / 255 per channel); the
//            brightness (red + green + blue) / 3 then goes through the
//            threshold of the preview (threshold.h).
// Row 0 of a view is the top row of the picture, as in a picture file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixoran/core/cell_rows.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/picture_rows.h"

namespace pixoran {

struct PictureView {
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;  // 1 (mask or grey), 3 or 4
    ptrdiff_t rowStride = 0;
    ptrdiff_t pixelStride = 1;
    ptrdiff_t channelStride = 1;
    uint32_t background = 0;  // what alpha blends over, as Rgb(red, green, blue)

    const uint8_t* Row(int32_t y) const { return data + static_cast<ptrdiff_t>(y) * rowStride; }
};

// Turns picture rows into cells by the threshold rule. Takes a row of scratch
// space (3 bytes per pixel) from AllocateBytes when the view's layout needs
// one: EOutOfMemory when it cannot be had.
class PictureThreshold {
  public:
    PictureThreshold(const PictureView& picture, int32_t threshold, bool invert);

    // The cells (1 for a feature, 0 for background) of row y into `cells`,
    // picture.width bytes.
    void Row(int32_t y, uint8_t* cells);

  private:
    PictureView picture_;
    int32_t threshold_;
    bool invert_;
    bool direct_;           // rows already hold three bytes per pixel, one after the other
    uint8_t feature_[256];  // grey: 1 for the levels that are features
    std::unique_ptr<uint8_t[]> scratch_;
};

// The cells of a mask view: rows whose cells lie side by side are handed out
// as they are, the others gathered into a row of our own.
class MaskViewRows final : public CellRowSource {
  public:
    explicit MaskViewRows(const PictureView& mask);
    int32_t Width() const override { return mask_.width; }
    int32_t Height() const override { return mask_.height; }
    CellRow NextRow() override;

  private:
    PictureView mask_;
    int32_t next_ = 0;
    std::unique_ptr<uint8_t[]> row_;
};

// The cells of a picture view through the threshold, a row at a time.
class PictureViewCellRows final : public CellRowSource {
  public:
    PictureViewCellRows(const PictureView& picture, int32_t threshold, bool invert);
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    CellRow NextRow() override;

  private:
    PictureThreshold threshold_;
    int32_t width_;
    int32_t height_;
    int32_t next_ = 0;
    std::unique_ptr<uint8_t[]> row_;
};

// A picture view as a picture read by rows (picture_rows.h), for the mask
// modes, which take the readers' rows: grey views as Index8 rows over a grey
// colour table (handed out as they are when their pixels lie side by side),
// colour views as Bgr24 rows, alpha blended over black.
class PictureViewRows final : public PictureRows {
  public:
    explicit PictureViewRows(const PictureView& picture);

  protected:
    const uint8_t* ReadRow(int32_t y, uint8_t* room) override;

  private:
    PictureView picture_;
    std::unique_ptr<uint8_t[]> row_;
};

// The masks of a picture view by `mode` (without a problem), one byte per
// cell (1 feature, 0 background), width × height bytes per layer, row 0
// first: one mask for a single mask, layers 1 .. ModeLayerCount(mode) one
// after the other for the layer modes. Throws EOutOfMemory when the rows it
// keeps cannot be had.
void ViewMasks(const PictureView& picture, const MaskMode& mode, uint8_t* cells);

}  // namespace pixoran
