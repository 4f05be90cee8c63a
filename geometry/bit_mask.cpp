/*
 * Packs masks into 64-bit words, from one byte per cell or from rows already packed as bits.
 * TakeByteMask builds a whole mask through SetRowFromBytes. Both row setters overwrite whole
 * words, so a row needs no clearing beforehand.
 */
#include "pixoran/geometry/bit_mask.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pixoran/core/errors.h"

namespace pixoran {

namespace {

uint64_t LoadBigEndian(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    // The first byte must end up on top, so that cell 0 is bit 63.
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

}  // namespace

BitMask::BitMask(int32_t width, int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      wordsPerRow_((static_cast<size_t>(width_) + 63) / 64) {
    if (height_ > 0 && wordsPerRow_ > std::numeric_limits<size_t>::max() / 8 / height_)
        throw EOutOfMemory();
    words_ = AllocateZeroedBytes(std::max<size_t>(BytesFor(width_, height_), 8));
}

BitMask BitMask::TakeByteMask(uint8_t* mask, int32_t width, int32_t height,
                              const uint8_t* rowHasCells) {
    BitMask bits(width, height);
    for (int32_t y = 0; y < bits.height_; ++y) {
        // A skipped row is not zeroed either, so a 0 flag must mean its bytes are already 0.
        if (rowHasCells != nullptr && rowHasCells[y] == 0) continue;
        uint8_t* row = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
        bits.SetRowFromBytes(y, row);
        std::memset(row, 0, static_cast<size_t>(width));
    }
    return bits;
}

void BitMask::SetRowFromBytes(int32_t y, const uint8_t* cells) {
    uint64_t* row = Row(y);
    const auto width = static_cast<size_t>(width_);
    size_t x = 0;
    for (size_t w = 0; x < width; ++w) {
        const size_t end = std::min(width, x + 64);
        uint64_t word = 0;
        // At width 70 the second word takes cells 64 to 69 in bits 63 to 58.
        for (size_t bit = 63; x < end; ++x, --bit) word |= uint64_t{cells[x] != 0} << bit;
        row[w] = word;
    }
}

void BitMask::SetRowFromBits(int32_t y, const uint8_t* bits) {
    uint64_t* row = Row(y);
    const size_t bytes = (static_cast<size_t>(width_) + 7) / 8;
    size_t w = 0;
    for (; 8 * w + 8 <= bytes; ++w) row[w] = LoadBigEndian(bits + 8 * w);
    if (8 * w < bytes) {
        // Width 70 gives 9 bytes: one whole word, then one byte padded with zeros, so nothing past
        // the source row is read.
        uint8_t tail[8] = {};
        std::memcpy(tail, bits + 8 * w, bytes - 8 * w);
        row[w] = LoadBigEndian(tail);
    }
}

void BitMask::ClearRow(int32_t y) { std::memset(Row(y), 0, wordsPerRow_ * sizeof(uint64_t)); }

}  // namespace pixoran
