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
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// The bits of `count` cells from bit `offset` (0 = most significant) of a word.
uint64_t Span(size_t offset, size_t count) {
    const uint64_t ones = count >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> count);
    return ones >> offset;
}

}  // namespace

BitMask::BitMask(int32_t width, int32_t height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      wordsPerRow_((static_cast<size_t>(width_) + 63) / 64) {
    if (height_ > 0 && wordsPerRow_ > std::numeric_limits<size_t>::max() / 8 / height_)
        throw EOutOfMemory();
    words_ = AllocateZeroedBytes(std::max<size_t>(Bytes(), 8));
}

void BitMask::SetRowFromBytes(int32_t y, const uint8_t* cells) {
    uint64_t* row = Row(y);
    const auto width = static_cast<size_t>(width_);
    size_t x = 0;
    for (size_t w = 0; x < width; ++w) {
        const size_t end = std::min(width, x + 64);
        uint64_t word = 0;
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
        uint8_t tail[8] = {};
        std::memcpy(tail, bits + 8 * w, bytes - 8 * w);
        row[w] = LoadBigEndian(tail);
    }
}

void BitMask::ClearRow(int32_t y) { std::memset(Row(y), 0, wordsPerRow_ * sizeof(uint64_t)); }

namespace bits {

size_t RunLength(const uint64_t* words, size_t index, size_t most, bool value) {
    const uint64_t flip = value ? ~uint64_t{0} : 0;
    size_t length = 0;
    while (length < most) {
        const size_t at = index + length;
        const size_t offset = at % 64;
        // The cells from `at` to the word's end, flipped so that a cell that
        // ends the run is a 1, shifted up to the top.
        const uint64_t others = ((words[at / 64] ^ flip) << offset);
        const size_t inWord = 64 - offset;
        const size_t same =
            others == 0 ? inWord : std::min<size_t>(std::countl_zero(others), inWord);
        length += same;
        if (same < inWord) break;
    }
    return std::min(length, most);
}

void ClearRange(uint64_t* words, size_t index, size_t count) {
    while (count > 0) {
        const size_t offset = index % 64;
        const size_t n = std::min(count, 64 - offset);
        words[index / 64] &= ~Span(offset, n);
        index += n;
        count -= n;
    }
}

}  // namespace bits

}  // namespace pixoran
