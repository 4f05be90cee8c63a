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
// the bottom) from them. ForEachCellRun finds a row's runs of features in
// either form, a machine word at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace cell_runs {

// The run finders look at eight cells (bytes) or 64 cells (bits) at a time:
// background and feature stretches are skipped a word at a time, and only
// the word where a run starts or ends is looked into.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

inline uint64_t LoadWord(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Byte k of the word's memory order, counted from its first byte.
inline int32_t FirstMarkedByte(uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(marks) / 8;
    else
        return std::countl_zero(marks) / 8;
}

// The first cell at or after x that is a feature (nonzero), or width.
inline int32_t NextFeatureCell(const uint8_t* cells, int32_t x, int32_t width) {
    for (; x + 8 <= width; x += 8)
        if (const uint64_t word = LoadWord(cells + x); word != 0) return x + FirstMarkedByte(word);
    while (x < width && cells[x] == 0) ++x;
    return x;
}

// The first cell at or after x that is background (zero), or width.
inline int32_t NextBackgroundCell(const uint8_t* cells, int32_t x, int32_t width) {
    constexpr uint64_t kLow = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    for (; x + 8 <= width; x += 8) {
        const uint64_t word = LoadWord(cells + x);
        // The high bit of each zero byte; bytes above a zero byte may be
        // marked as well, never one below it, so the first mark is exact.
        if (const uint64_t zeros = (word - kLow) & ~word & kHigh; zeros != 0)
            return x + FirstMarkedByte(zeros);
    }
    while (x < width && cells[x] != 0) ++x;
    return x;
}

// Bits: the 64 cells from byte `index` on as one word, the first cell in the
// most significant bit; bytes past `count` count as 0.
inline uint64_t LoadBits(const uint8_t* bits, size_t index, size_t count) {
    uint64_t word = 0;
    if (index + 8 <= count) {
        word = LoadWord(bits + index);
    } else {
        uint8_t tail[8] = {};
        std::memcpy(tail, bits + index, count - index);
        word = LoadWord(tail);
    }
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// The first cell at or after x whose bit is `value`, or a position at or past
// the row's end. The bits past the last cell are 0, so a search for 0 ends
// there at the latest.
inline int64_t NextBit(const uint8_t* bits, size_t count, int64_t x, bool value) {
    size_t index = static_cast<size_t>(x) / 8;
    const uint64_t flip = value ? 0 : ~uint64_t{0};
    uint64_t word = (LoadBits(bits, index, count) ^ flip) & (~uint64_t{0} >> (x % 8));
    for (;;) {
        if (word != 0) return static_cast<int64_t>(index * 8) + std::countl_zero(word);
        index += 8;
        if (index >= count) return static_cast<int64_t>(count * 8);
        word = LoadBits(bits, index, count) ^ flip;
    }
}

}  // namespace cell_runs

// Calls run(s, e) for each run of feature cells s .. e - 1 of the row, left
// to right.
template <typename Run>
void ForEachCellRun(const CellRow& row, int32_t width, Run&& run) {
    if (row.form == CellForm::Bytes) {
        for (int32_t c = cell_runs::NextFeatureCell(row.cells, 0, width); c < width;) {
            const int32_t e = cell_runs::NextBackgroundCell(row.cells, c, width);
            run(c, e);
            c = e < width ? cell_runs::NextFeatureCell(row.cells, e, width) : width;
        }
        return;
    }
    const size_t count = CellRowBytes(CellForm::Bits, width);
    for (int64_t c = cell_runs::NextBit(row.cells, count, 0, true); c < width;) {
        const int64_t e = std::min<int64_t>(cell_runs::NextBit(row.cells, count, c, false), width);
        run(static_cast<int32_t>(c), static_cast<int32_t>(e));
        c = e < width ? cell_runs::NextBit(row.cells, count, e, true) : width;
    }
}

// True when the row has a feature cell.
inline bool AnyFeatureCell(const CellRow& row, int32_t width) {
    if (row.form == CellForm::Bytes) return cell_runs::NextFeatureCell(row.cells, 0, width) < width;
    const size_t count = CellRowBytes(CellForm::Bits, width);
    return cell_runs::NextBit(row.cells, count, 0, true) < width;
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
