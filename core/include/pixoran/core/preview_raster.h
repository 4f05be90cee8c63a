// A 24-bit raster: the loaded picture and the black-and-white preview both
// live in one of these.
//
// Rows are reached by index, row 0 at the top. Pixel x of a row occupies bytes
// 3x, 3x + 1 and 3x + 2 of that row: blue, green, red. Rows start on 4-byte
// boundaries (the stride is 3 × width rounded up to a multiple of 4), so a
// view can wrap the bytes for display without a copy.
//
// After a threshold pass every pixel of a preview is all 0 (black, a feature
// pixel) or all 255 (white).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pixoran {

class PreviewRaster {
  public:
    PreviewRaster() = default;
    // Allocates width × height pixels with unspecified content. Throws
    // EOutOfMemory when the bytes cannot be had; a negative size is treated
    // as 0.
    PreviewRaster(int32_t width, int32_t height);

    PreviewRaster(PreviewRaster&&) noexcept = default;
    PreviewRaster& operator=(PreviewRaster&&) noexcept = default;
    PreviewRaster(const PreviewRaster&) = delete;
    PreviewRaster& operator=(const PreviewRaster&) = delete;

    // A copy with storage of its own.
    PreviewRaster Clone() const;

    // Gives the raster the new size; keeps the storage when it is large enough.
    // Content afterwards is unspecified.
    void Resize(int32_t width, int32_t height);

    // Sets every byte to `value` (255 gives white, 0 black).
    void Fill(uint8_t value);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    size_t Stride() const { return stride_; }

    uint8_t* Row(int32_t y) { return bytes_.get() + static_cast<size_t>(y) * stride_; }
    const uint8_t* Row(int32_t y) const { return bytes_.get() + static_cast<size_t>(y) * stride_; }
    uint8_t* Data() { return bytes_.get(); }
    const uint8_t* Data() const { return bytes_.get(); }

    // A pixel as a colour value: red in bits 0-7, green 8-15, blue 16-23.
    uint32_t Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t colour);

    static size_t StrideFor(int32_t width) {
        return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    }

  private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t stride_ = 0;
    size_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> bytes_;
};

// Red, green, blue to a colour value.
constexpr uint32_t Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

}  // namespace pixoran
