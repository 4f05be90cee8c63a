// NumPy arrays as the export run's cell rows, without a copy of the array.
//
// An array reaches this file as an ArrayView: a pointer to its first element
// and its strides in bytes (any sign, any size, as NumPy slices and
// transposes make them), so that nothing here knows Python and everything can
// run with the interpreter's lock released.
//
// Two kinds of array:
//   mask     (H, W), one byte per cell (bool or uint8): 0 is background, any
//            other value a feature.
//   picture  (H, W) grey, (H, W, 3) red, green, blue or (H, W, 4) red, green,
//            blue, alpha, uint8. Alpha is blended over black as the picture
//            readers blend it ((c × a + 127) / 255 per channel); the
//            brightness (red + green + blue) / 3 then goes through the
//            threshold of the preview (threshold.h).
// Row 0 of an array is the top row of the picture, as in a picture file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixoran/core/cell_rows.h"
#include "pixoran/imaging/picture_rows.h"

namespace pixoran::python {

struct ArrayView {
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;  // 1 (mask or grey), 3 or 4
    ptrdiff_t rowStride = 0;
    ptrdiff_t pixelStride = 1;
    ptrdiff_t channelStride = 1;

    const uint8_t* Row(int32_t y) const { return data + static_cast<ptrdiff_t>(y) * rowStride; }
};

// Turns picture rows into cells by the threshold rule. Takes a row of scratch
// space (3 bytes per pixel) from AllocateBytes when the array's layout needs
// one: EOutOfMemory when it cannot be had.
class PictureThreshold {
  public:
    PictureThreshold(const ArrayView& picture, int32_t threshold, bool invert);

    // The cells (1 for a feature, 0 for background) of row y into `cells`,
    // picture.width bytes.
    void Row(int32_t y, uint8_t* cells);

  private:
    ArrayView picture_;
    int32_t threshold_;
    bool invert_;
    bool direct_;           // rows already hold three bytes per pixel, one after the other
    uint8_t feature_[256];  // grey: 1 for the levels that are features
    std::unique_ptr<uint8_t[]> scratch_;
};

// The cells of a mask array: rows whose cells lie side by side are handed out
// as they are, the others gathered into a row of our own.
class MaskArrayRows final : public CellRowSource {
  public:
    explicit MaskArrayRows(const ArrayView& mask);
    int32_t Width() const override { return mask_.width; }
    int32_t Height() const override { return mask_.height; }
    CellRow NextRow() override;

  private:
    ArrayView mask_;
    int32_t next_ = 0;
    std::unique_ptr<uint8_t[]> row_;
};

// The cells of a picture array through the threshold, a row at a time.
class PictureArrayRows final : public CellRowSource {
  public:
    PictureArrayRows(const ArrayView& picture, int32_t threshold, bool invert);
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

// A picture array as a picture read by rows (picture_rows.h), for the mask
// modes, which take the readers' rows: grey arrays as Index8 rows over a grey
// colour table (handed out as they are when their pixels lie side by side),
// colour arrays as Bgr24 rows, alpha blended over black.
class ArrayPictureRows final : public PictureRows {
  public:
    explicit ArrayPictureRows(const ArrayView& picture);

  protected:
    const uint8_t* ReadRow(int32_t y, uint8_t* room) override;

  private:
    ArrayView picture_;
    std::unique_ptr<uint8_t[]> row_;
};

}  // namespace pixoran::python
