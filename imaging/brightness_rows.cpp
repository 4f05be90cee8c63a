/*
 * Delivers a picture as rows of one brightness byte per pixel, whether it comes from a row reader,
 * a raster in memory or a mask of cells. The two picture sources convert through BrightnessRow and
 * then invert if asked; the mask source paints its two levels directly. Each object reuses one row
 * buffer, so a returned pointer holds its values only until the next NextRow call.
 */
#include "pixoran/imaging/brightness_rows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "pixoran/core/memory.h"
#include "pixoran/imaging/cell_stage.h"

namespace pixoran {

namespace {

void Invert(uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
}

}  // namespace

// The width is taken from rows_, because the parameter has already been moved from. The minimum of
// 1 keeps the buffer non-empty for a picture of width 0.
PictureBrightnessRows::PictureBrightnessRows(std::unique_ptr<PictureRows> rows, bool inverted)
    : rows_(std::move(rows)),
      inverted_(inverted),
      row_(AllocateBytes(std::max<size_t>(static_cast<size_t>(rows_->Width()), 1))) {}

const uint8_t* PictureBrightnessRows::NextRow() {
    const uint8_t* pixels = rows_->NextRow();
    BrightnessRow(rows_->Form(), pixels, rows_->Width(), rows_->Colours(), row_.get());
    if (inverted_) Invert(row_.get(), rows_->Width());
    return row_.get();
}

RasterBrightnessRows::RasterBrightnessRows(const PreviewRaster& picture, bool inverted)
    : picture_(picture),
      inverted_(inverted),
      row_(AllocateBytes(std::max<size_t>(static_cast<size_t>(picture.Width()), 1))) {}

const uint8_t* RasterBrightnessRows::NextRow() {
    if (next_ >= picture_.Height()) throw std::out_of_range("no rows left in the picture");
    static const ColourTable kNoColours{};
    BrightnessRow(PixelForm::Bgr24, picture_.Row(next_++), picture_.Width(), kNoColours,
                  row_.get());
    if (inverted_) Invert(row_.get(), picture_.Width());
    return row_.get();
}

MaskBrightnessRows::MaskBrightnessRows(CellRowSource& cells, bool inverted)
    : cells_(cells),
      inverted_(inverted),
      row_(AllocateBytes(std::max<size_t>(static_cast<size_t>(cells.Width()), 1))) {}

const uint8_t* MaskBrightnessRows::NextRow() {
    uint8_t* row = row_.get();
    // Feature cells come out black (0) on white (255), or white on black when inverted.
    const uint8_t background = inverted_ ? 0 : 255;
    std::memset(row, background, static_cast<size_t>(cells_.Width()));
    ForEachCellRun(cells_.NextRow(), cells_.Width(), [row, background](int32_t s, int32_t e) {
        std::memset(row + s, 255 - background, static_cast<size_t>(e - s));
    });
    return row;
}

}  // namespace pixoran
