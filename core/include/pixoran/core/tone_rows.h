// Rows of tones: what a multi-layer export consumes, whoever decides which
// tone each pixel has (a picture's rows turned into grey bands or nearest
// colours as they are read, or the window's loaded picture).
//
// A tone is one byte per pixel naming what the pixel became: a grey band, an
// entry of a colour list, or for a single mask 1 (feature) and 0 (background).
// Which tones make up each output layer is told by a LayerTones table per
// layer, so that one row of tones serves every layer: exclusive layers take
// one tone each, nested (cumulative) layers several, and a tone in no table
// is background.
//
// Rows come in order from the top (raster row 0) to the bottom, each of
// Width() bytes, columns from the left.
#pragma once

#include <array>
#include <cstdint>

namespace pixoran {

// Which tones one layer holds: entry t is 1 when pixels of tone t are
// features of that layer, 0 when they are not.
using LayerTones = std::array<uint8_t, 256>;

class ToneRowSource {
  public:
    virtual ~ToneRowSource() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;

    // The next row of Width() tones, from the top: the first call gives row
    // 0, the last Height() - 1; a call after that throws std::out_of_range.
    // The bytes stay valid until the next call or the end of the source.
    // Throws whatever reading the picture throws; a source that has thrown
    // gives no further rows.
    virtual const uint8_t* NextRow() = 0;
};

}  // namespace pixoran
