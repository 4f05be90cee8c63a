// Rows of brightness, (red + green + blue) / 3 with the remainder dropped, or
// 255 less it: the grey field smooth outlines follow. A tone of these rows is
// a brightness, not a band.
#pragma once

#include <cstdint>
#include <memory>

#include "pixoran/core/cell_rows.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/core/tone_rows.h"
#include "pixoran/imaging/picture_rows.h"

namespace pixoran {

// The brightness of a picture's rows as they are read (255 - brightness with
// `inverted`). Throws EOutOfMemory for the row buffer, before any row is read.
class PictureBrightnessRows final : public ToneRowSource {
  public:
    PictureBrightnessRows(std::unique_ptr<PictureRows> rows, bool inverted);
    int32_t Width() const override { return rows_->Width(); }
    int32_t Height() const override { return rows_->Height(); }
    const uint8_t* NextRow() override;

  private:
    std::unique_ptr<PictureRows> rows_;
    bool inverted_;
    std::unique_ptr<uint8_t[]> row_;
};

// The same rows of a loaded picture (three bytes a pixel, blue, green, red),
// which must outlive the source and stay unchanged while it is read.
class RasterBrightnessRows final : public ToneRowSource {
  public:
    RasterBrightnessRows(const PreviewRaster& picture, bool inverted);
    int32_t Width() const override { return picture_.Width(); }
    int32_t Height() const override { return picture_.Height(); }
    const uint8_t* NextRow() override;

  private:
    const PreviewRaster& picture_;
    bool inverted_;
    int32_t next_ = 0;
    std::unique_ptr<uint8_t[]> row_;
};

// A mask's cells as brightness: 0 for a feature, 255 elsewhere (the other
// way round with `inverted`), so that a mask's smooth outlines run through
// the middles of its pixel edges as a black-and-white picture's do. The
// cells must outlive the source. Throws EOutOfMemory for the row buffer.
class MaskBrightnessRows final : public ToneRowSource {
  public:
    MaskBrightnessRows(CellRowSource& cells, bool inverted);
    int32_t Width() const override { return cells_.Width(); }
    int32_t Height() const override { return cells_.Height(); }
    const uint8_t* NextRow() override;

  private:
    CellRowSource& cells_;
    bool inverted_;
    std::unique_ptr<uint8_t[]> row_;
};

}  // namespace pixoran
