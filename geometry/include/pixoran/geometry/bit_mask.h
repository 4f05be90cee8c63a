// A mask of feature cells at one bit per cell: what the tracers work on, an
// eighth of a byte mask's memory.
//
// Rows as in geometry_sink.h: mask row 0 is the bottom row of the picture.
// Each row is a whole number of 64-bit words; cell x of a row is bit
// 63 - x % 64 of word x / 64, the first cell in the most significant bit (as
// in a bits cell row, so that such a row is copied in a word at a time). The
// bits past the last cell of a row are 0.
//
// The words are all 0 to start with and come straight from the system, so the
// rows that are never written (a picture's blank parts) take no memory.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "pixoran/core/memory.h"

namespace pixoran {

class BitMask {
  public:
    BitMask() = default;
    // All cells background. Throws EOutOfMemory when the words cannot be had.
    BitMask(int32_t width, int32_t height);

    // The words of a width × height mask, taken in one piece.
    static size_t BytesFor(int32_t width, int32_t height) {
        return (static_cast<size_t>(width) + 63) / 64 * 8 * static_cast<size_t>(height);
    }

    // The mask of a byte mask (byte x + y × width nonzero: a feature),
    // whose bytes are left all 0; rows with rowHasCells[y] == 0 (when given)
    // are taken as all 0 and not read.
    static BitMask TakeByteMask(uint8_t* mask, int32_t width, int32_t height,
                                const uint8_t* rowHasCells);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Cells from one row to the next: a multiple of 64.
    size_t Pitch() const { return wordsPerRow_ * 64; }

    uint64_t* Words() { return reinterpret_cast<uint64_t*>(words_.get()); }
    const uint64_t* Words() const { return reinterpret_cast<const uint64_t*>(words_.get()); }
    uint64_t* Row(int32_t y) { return Words() + static_cast<size_t>(y) * wordsPerRow_; }
    const uint64_t* Row(int32_t y) const { return Words() + static_cast<size_t>(y) * wordsPerRow_; }

    // Sets every cell of row y from a byte mask row (nonzero: feature).
    void SetRowFromBytes(int32_t y, const uint8_t* cells);
    // Sets every cell of row y from a bits cell row ((width + 7) / 8 bytes,
    // the first cell in the most significant bit, the bits past the last
    // cell 0).
    void SetRowFromBits(int32_t y, const uint8_t* bits);
    // All cells of row y background again.
    void ClearRow(int32_t y);

  private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t wordsPerRow_ = 0;
    ZeroedBytes words_;
};

// Cells of a bit mask addressed by one index, y × pitch + x, so that a walk
// steps from cell to cell by a fixed stride, as over a byte mask; and the
// tracers' run finders over one row, a word at a time.
namespace bits {

inline bool Test(const uint64_t* words, size_t index) {
    return (words[index / 64] >> (63 - index % 64)) & 1;
}
inline void Clear(uint64_t* words, size_t index) {
    words[index / 64] &= ~(uint64_t{1} << (63 - index % 64));
}

// How many cells from `index` on, at most `most` and all within one row, are
// set (value true) or clear (value false) before the first that is not.
inline size_t RunLength(const uint64_t* words, size_t index, size_t most, bool value) {
    const uint64_t flip = value ? ~uint64_t{0} : 0;
    size_t length = 0;
    while (length < most) {
        const size_t at = index + length;
        const size_t offset = at % 64;
        // The cells from `at` to the word's end, flipped so that a cell that
        // ends the run is a 1, shifted up to the top.
        const uint64_t others = (words[at / 64] ^ flip) << offset;
        const size_t inWord = 64 - offset;
        const size_t same = others == 0 ? inWord : static_cast<size_t>(std::countl_zero(others));
        length += same;
        if (same < inWord) break;
    }
    return length < most ? length : most;
}

// Clears `count` cells from `index` on, within one row.
inline void ClearRange(uint64_t* words, size_t index, size_t count) {
    while (count > 0) {
        const size_t offset = index % 64;
        const size_t n = count < 64 - offset ? count : 64 - offset;
        const uint64_t ones = n >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> n);
        words[index / 64] &= ~(ones >> offset);
        index += n;
        count -= n;
    }
}

// The first set cell of the row at or after cell x, or width.
inline int32_t NextSet(const uint64_t* row, int32_t x, int32_t width) {
    if (x >= width) return width;
    size_t w = static_cast<size_t>(x) / 64;
    uint64_t word = row[w] & (~uint64_t{0} >> (x % 64));
    const size_t words = (static_cast<size_t>(width) + 63) / 64;
    for (;;) {
        if (word != 0) {
            const int32_t at = static_cast<int32_t>(w * 64) + std::countl_zero(word);
            return at < width ? at : width;
        }
        if (++w >= words) return width;
        word = row[w];
    }
}

// The first clear cell of the row at or after cell x, or width (the bits
// past the last cell are 0).
inline int32_t NextClear(const uint64_t* row, int32_t x, int32_t width) {
    if (x >= width) return width;
    auto w = static_cast<size_t>(x) / 64;
    uint64_t gaps = ~row[w] & (~uint64_t{0} >> (x % 64));
    for (;;) {
        if (gaps != 0) {
            const int32_t at = static_cast<int32_t>(w * 64) + std::countl_zero(gaps);
            return at < width ? at : width;
        }
        if (static_cast<int32_t>(++w * 64) >= width) return width;
        gaps = ~row[w];
    }
}

// The start of the run of set cells of the row that ends at cell `to` (`to`
// itself when the cell before it is clear).
inline int32_t RunStart(const uint64_t* row, int32_t to) {
    int32_t x = to;
    while (x > 0) {
        const auto w = static_cast<size_t>(x - 1) / 64;
        // The cells of word w before x, as the top bits.
        const uint64_t before = ~uint64_t{0} << (63 - (x - 1) % 64);
        const uint64_t gaps = ~row[w] & before;
        if (gaps != 0) return static_cast<int32_t>(w * 64) + 64 - std::countr_zero(gaps);
        x = static_cast<int32_t>(w * 64);
    }
    return 0;
}

}  // namespace bits

}  // namespace pixoran
