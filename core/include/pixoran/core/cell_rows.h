// Rows of mask cells: what the export run consumes, whoever decides which
// pixels are features (the threshold over a picture's rows as they are read,
// or the window's black-and-white preview).
//
// A cell is one pixel of the mask, either a feature (covered by geometry) or
// background. A cell row covers one raster row of the picture, columns 0 to
// width - 1 from the left, in one of two forms:
//   bytes  one byte per cell: 0 is background, any other value a feature.
//   bits   one bit per cell, eight cells to a byte, the first cell in the
//          most significant bit: 1 is a feature. The bits past the last cell
//          of the row are 0, so whole bytes (and whole 64-bit words, read
//          within the row's (width + 7) / 8 bytes) can be tested at once.
// Rows come in order from the top (raster row 0) to the bottom; the export's
// box mode writes them as they come, its polygon mode fills the mask (row 0 at
// the bottom) from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixoran/core/preview_raster.h"

namespace pixoran {

enum class CellForm { Bytes, Bits };

struct CellRow {
    CellForm form = CellForm::Bytes;
    const uint8_t* cells = nullptr;
};

// Bytes one row of `width` cells takes in `form`.
inline size_t CellRowBytes(CellForm form, int32_t width) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    return form == CellForm::Bytes ? w : (w + 7) / 8;
}

class CellRowSource {
  public:
    virtual ~CellRowSource() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;

    // The next row, from the top: the first call gives row 0, the last
    // Height() - 1; a call after that throws std::out_of_range. The cells
    // stay valid until the next call or the end of the source. Throws
    // whatever reading the picture throws; a source that has thrown gives no
    // further rows (every later call throws again).
    virtual CellRow NextRow() = 0;
};

// The cells of a black-and-white preview raster: a pixel whose first byte (the
// blue one) is 0 is a feature, as the window's export has always tested it.
// The raster must outlive the source and stay unchanged while it is read.
class PreviewCellRows final : public CellRowSource {
  public:
    // Throws EOutOfMemory when one row of cells cannot be had.
    explicit PreviewCellRows(const PreviewRaster& preview);

    int32_t Width() const override { return preview_.Width(); }
    int32_t Height() const override { return preview_.Height(); }
    CellRow NextRow() override;

  private:
    const PreviewRaster& preview_;
    int32_t next_ = 0;
    std::unique_ptr<uint8_t[]> cells_;
};

}  // namespace pixoran
