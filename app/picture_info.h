// What the views' tool tip tells about the picture: its size in pixels and in
// micrometres, and the pixel under the pointer.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "pixoran/core/preview_raster.h"

namespace pixoran {

// One pixel of the picture as the threshold sees it.
struct PixelReading {
    QPoint at;       // x from the left, y from the top, both from 0
    int brightness;  // (red + green + blue) / 3, remainder dropped, as the threshold pass takes it
    std::optional<bool> black;  // the preview's pixel; nothing without a preview of this picture
};

// Reads pixel `at` of `picture`, and whether it is black from `preview` when
// that is given and has the picture's size (a preview left from an earlier
// picture says nothing about this one).
PixelReading ReadPixel(const PreviewRaster& picture, const PreviewRaster* preview, QPoint at);

// The pixel size the next save would use: `text` converted and clamped as
// ReadSettings does, or `fallback` when it is no integer. Nothing is thrown.
int32_t PixelSizeOfText(const std::string& text, int32_t fallback);

// "320 × 200 pixels, 3200 × 2000 µm at 10 µm per pixel", and with a pixel a
// second line "Pixel 12, 34: brightness 87, black" (", white"; nothing after
// the brightness when black is unknown). Sizes in micrometres are computed in
// 64 bits, so the largest pictures at the largest pixel size show exactly.
QString PictureInfoText(QSize picture, int32_t pixelSizeUm,
                        const std::optional<PixelReading>& pixel);

}  // namespace pixoran
