/*
 * Keeps a picture of three bytes per pixel in one buffer that Resize sizes and reuses; the other
 * methods work from the stride and height it stores.
 */
#include "pixoran/core/preview_raster.h"

#include <cstring>
#include <limits>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"

namespace pixoran {

PreviewRaster::PreviewRaster(int32_t width, int32_t height) { Resize(width, height); }

void PreviewRaster::Resize(int32_t width, int32_t height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    const size_t stride = StrideFor(width);
    // Dividing first keeps the product below from wrapping round to a small size, and throws
    // before any member has changed.
    if (height != 0 && stride > std::numeric_limits<size_t>::max() / static_cast<size_t>(height))
        throw EOutOfMemory();
    const size_t size = stride * static_cast<size_t>(height);
    // A size within capacity_ reuses the buffer, with whatever bytes it still holds.
    if (size > capacity_ || !bytes_) {
        // Released before the new allocation, so the two buffers are never held together.
        bytes_.reset();
        capacity_ = 0;
        bytes_ = AllocateBytes(size);
        capacity_ = size;
    }
    width_ = width;
    height_ = height;
    stride_ = stride;
}

PreviewRaster PreviewRaster::Clone() const {
    PreviewRaster copy(width_, height_);
    if (height_ != 0)
        std::memcpy(copy.bytes_.get(), bytes_.get(), stride_ * static_cast<size_t>(height_));
    return copy;
}

void PreviewRaster::Fill(uint8_t value) {
    if (bytes_) std::memset(bytes_.get(), value, stride_ * static_cast<size_t>(height_));
}

uint32_t PreviewRaster::Pixel(int32_t x, int32_t y) const {
    const uint8_t* p = Row(y) + 3 * static_cast<size_t>(x);
    return Rgb(p[2], p[1], p[0]);
}

void PreviewRaster::SetPixel(int32_t x, int32_t y, uint32_t colour) {
    uint8_t* p = Row(y) + 3 * static_cast<size_t>(x);
    // Bits 16 to 23 go first: 0x112233 is stored as 0x11, 0x22, 0x33.
    p[0] = static_cast<uint8_t>(colour >> 16);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour);
}

}  // namespace pixoran
