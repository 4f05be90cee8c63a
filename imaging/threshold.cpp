#include "threshold.h"

namespace pixoran {

namespace {

// brightness > t  <=>  floor(sum / 3) > t  <=>  sum >= 3 (t + 1), so the pass
// compares channel sums with one limit and needs no division.
struct Rule {
    int32_t whiteFrom;   // sums at or above this are white (before inverting)
    uint8_t flip;        // 0, or 255 to invert
};

Rule MakeRule(int32_t threshold, bool invert) {
    int64_t limit = 3 * (static_cast<int64_t>(threshold) + 1);
    if (limit < 0) limit = 0;
    if (limit > 766) limit = 766;   // above the largest sum, 765: nothing is white
    return Rule{static_cast<int32_t>(limit), static_cast<uint8_t>(invert ? 255 : 0)};
}

inline void ThresholdRow(const uint8_t* in, uint8_t* out, int32_t width, Rule rule) {
    const size_t bytes = 3 * static_cast<size_t>(width);
    for (size_t i = 0; i < bytes; i += 3) {
        const int32_t sum = in[i] + in[i + 1] + in[i + 2];
        const uint8_t value = static_cast<uint8_t>((sum >= rule.whiteFrom ? 255 : 0) ^ rule.flip);
        out[i] = value;
        out[i + 1] = value;
        out[i + 2] = value;
    }
}

}  // namespace

void ThresholdPass(const PreviewRaster& picture, PreviewRaster& preview, int32_t threshold,
                   bool invert) {
    try {
        preview.Resize(picture.Width(), picture.Height());
    } catch (...) {
        preview = PreviewRaster();
        throw;
    }
    const Rule rule = MakeRule(threshold, invert);
    for (int32_t y = 0; y < picture.Height(); ++y)
        ThresholdRow(picture.Row(y), preview.Row(y), picture.Width(), rule);
}

void ThresholdInPlace(PreviewRaster& raster, int32_t threshold, bool invert) {
    const Rule rule = MakeRule(threshold, invert);
    for (int32_t y = 0; y < raster.Height(); ++y)
        ThresholdRow(raster.Row(y), raster.Row(y), raster.Width(), rule);
}

}  // namespace pixoran
