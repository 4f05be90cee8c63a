// Small builders for bitmap and icon test files, made in the tests as byte
// arrays so that every stored byte is visible where it is checked, plus raster
// comparison helpers that print the first difference.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pixoran/core/preview_raster.h"

namespace pixoran::testing_bytes {

using Bytes = std::vector<uint8_t>;

inline void PutU8(Bytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void PutU16(Bytes& out, uint32_t v) {
    PutU8(out, v);
    PutU8(out, v >> 8);
}
inline void PutU32(Bytes& out, uint32_t v) {
    PutU16(out, v);
    PutU16(out, v >> 16);
}
inline void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// One device-independent bitmap: header, masks, colour table, pixel bytes.
struct DibLayout {
    uint32_t headerSize = 40;  // 12 writes the OS/2 1.x layout
    int32_t width = 2;
    int32_t height = 2;  // as stored: negative for top-down
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::vector<uint32_t> masks;    // after a 40-byte header, inside a larger one
    std::vector<uint32_t> palette;  // 0xRRGGBB entries
    Bytes pixels;                   // stored rows exactly as in the file
};

inline Bytes DibBytes(const DibLayout& layout) {
    Bytes out;
    PutU32(out, layout.headerSize);
    if (layout.headerSize == 12) {
        PutU16(out, static_cast<uint32_t>(layout.width));
        PutU16(out, static_cast<uint32_t>(layout.height));
        PutU16(out, layout.planes);
        PutU16(out, layout.bitCount);
    } else {
        PutU32(out, static_cast<uint32_t>(layout.width));
        PutU32(out, static_cast<uint32_t>(layout.height));
        PutU16(out, layout.planes);
        PutU16(out, layout.bitCount);
        PutU32(out, layout.compression);
        PutU32(out, static_cast<uint32_t>(layout.pixels.size()));
        PutU32(out, 2835);
        PutU32(out, 2835);
        PutU32(out, layout.coloursUsed);
        PutU32(out, 0);
        size_t written = 40;
        for (size_t i = 0;
             layout.headerSize > 40 && i < layout.masks.size() && written < layout.headerSize;
             ++i) {
            PutU32(out, layout.masks[i]);
            written += 4;
        }
        while (written < layout.headerSize) {
            PutU8(out, 0);
            ++written;
        }
        if (layout.headerSize == 40)
            for (uint32_t mask : layout.masks) PutU32(out, mask);
    }
    for (uint32_t colour : layout.palette) {
        PutU8(out, colour);
        PutU8(out, colour >> 8);
        PutU8(out, colour >> 16);
        if (layout.headerSize != 12) PutU8(out, 0);
    }
    Append(out, layout.pixels);
    return out;
}

// A bitmap file: "BM", the file size, reserved words, pixel offset, the DIB.
inline Bytes BmpBytes(const DibLayout& layout) {
    const Bytes dib = DibBytes(layout);
    Bytes out = {'B', 'M'};
    PutU32(out, static_cast<uint32_t>(14 + dib.size()));
    PutU32(out, 0);
    PutU32(out, static_cast<uint32_t>(14 + dib.size() - layout.pixels.size()));
    Append(out, dib);
    return out;
}

// Writes `bytes` to a fresh file in the test's temporary folder. The process
// id keeps test programs that ctest runs side by side apart.
inline std::string WriteTempFile(const Bytes& bytes, const std::string& suffix) {
    static int counter = 0;
    const std::string path = ::testing::TempDir() + "pixoran_dib_" + std::to_string(::getpid()) +
                             "_" + std::to_string(++counter) + suffix;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Rows of "#rrggbb" values, for failure messages.
inline std::string RasterText(const PreviewRaster& raster) {
    std::string text =
        std::to_string(raster.Width()) + " x " + std::to_string(raster.Height()) + "\n";
    for (int32_t y = 0; y < raster.Height() && y < 16; ++y) {
        for (int32_t x = 0; x < raster.Width() && x < 16; ++x) {
            char cell[9];
            std::snprintf(
                cell, sizeof cell, "#%06x ",
                static_cast<unsigned>((raster.Pixel(x, y) & 0xFF) << 16 |
                                      (raster.Pixel(x, y) & 0xFF00) | (raster.Pixel(x, y) >> 16)));
            text += cell;
        }
        text += "\n";
    }
    return text;
}

// Colours as 0xRRGGBB, row 0 at the top.
inline std::vector<std::vector<uint32_t>> RasterColours(const PreviewRaster& raster) {
    std::vector<std::vector<uint32_t>> rows;
    for (int32_t y = 0; y < raster.Height(); ++y) {
        std::vector<uint32_t> row;
        for (int32_t x = 0; x < raster.Width(); ++x) {
            const uint32_t v = raster.Pixel(x, y);
            row.push_back((v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16));
        }
        rows.push_back(row);
    }
    return rows;
}

inline ::testing::AssertionResult SameRaster(const PreviewRaster& a, const PreviewRaster& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return ::testing::AssertionFailure() << "sizes differ: " << a.Width() << " x " << a.Height()
                                             << " and " << b.Width() << " x " << b.Height();
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): " << std::hex
                       << a.Pixel(x, y) << " and " << b.Pixel(x, y);
    return ::testing::AssertionSuccess();
}

}  // namespace pixoran::testing_bytes
