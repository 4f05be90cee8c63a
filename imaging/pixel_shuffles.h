// Byte-shuffle tables shared by the vector row passes (threshold, mask
// modes): 16 pixels of 24-bit colour are three 16-byte blocks, and these
// tables gather each channel out of them and spread one byte per pixel back
// over its three bytes. Private to imaging.
#pragma once

#include <cstdint>

namespace pixoran {

struct ShuffleMasks {
    // gather[k][b]: picks channel k of the 16 pixels out of block b (0x80: none).
    alignas(16) uint8_t gather[3][3][16];
    // spread[b]: result byte for each byte of output block b.
    alignas(16) uint8_t spread[3][16];
};

constexpr ShuffleMasks MakeShuffleMasks() {
    ShuffleMasks masks{};
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 3; ++b)
            for (int p = 0; p < 16; ++p) {
                const int byte = 3 * p + k;
                masks.gather[k][b][p] = byte / 16 == b ? static_cast<uint8_t>(byte % 16) : 0x80;
            }
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 16; ++i) masks.spread[b][i] = static_cast<uint8_t>((16 * b + i) / 3);
    return masks;
}

inline constexpr ShuffleMasks kShuffleMasks = MakeShuffleMasks();

}  // namespace pixoran
