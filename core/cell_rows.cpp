#include "pixoran/core/cell_rows.h"

#include <stdexcept>

#include "pixoran/core/memory.h"

namespace pixoran {

PreviewCellRows::PreviewCellRows(const PreviewRaster& preview)
    : preview_(preview), cells_(AllocateBytes(CellRowBytes(CellForm::Bytes, preview.Width()))) {}

CellRow PreviewCellRows::NextRow() {
    if (next_ >= preview_.Height()) throw std::out_of_range("no rows left in the preview");
    const uint8_t* pixels = preview_.Row(next_++);
    uint8_t* cells = cells_.get();
    const size_t width = static_cast<size_t>(preview_.Width());
    // A plain loop the compiler turns into vector code: each cell is 1 where
    // the pixel's first byte is 0.
    for (size_t x = 0; x < width; ++x) cells[x] = pixels[3 * x] == 0;
    return CellRow{CellForm::Bytes, cells};
}

}  // namespace pixoran
