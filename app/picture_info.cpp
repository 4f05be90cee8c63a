/*
 * Works out the tool tip's pixel reading and pixel size separately, and joins them into one text
 * in PictureInfoText.
 */
#include "picture_info.h"

#include <algorithm>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/errors.h"

namespace pixoran {

PixelReading ReadPixel(const PreviewRaster& picture, const PreviewRaster* preview, QPoint at) {
    const uint32_t colour = picture.Pixel(at.x(), at.y());
    // The sum is the same whichever byte holds which channel: 10, 20 and 31 give 61, so brightness
    // 20.
    const int sum =
        static_cast<int>((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF));
    PixelReading reading{at, sum / 3, std::nullopt};
    // With equal sizes, a point inside the picture is inside the preview too. Only the low byte is
    // tested, so a grey shade above 0 there counts as white.
    if (preview != nullptr && preview->Width() == picture.Width() &&
        preview->Height() == picture.Height())
        reading.black = (preview->Pixel(at.x(), at.y()) & 0xFF) == 0;
    return reading;
}

int32_t PixelSizeOfText(const std::string& text, int32_t fallback) {
    try {
        return std::clamp(StrToInt(text), kMinPixelSizeUm, kMaxPixelSizeUm);
    } catch (const EConvertError&) {
        return fallback;
    }
}

QString PictureInfoText(QSize picture, int32_t pixelSizeUm,
                        const std::optional<PixelReading>& pixel) {
    // Widened before multiplying: 300000 pixels at 10000 µm give 3000000000, past 32 bits.
    const int64_t widthUm = int64_t{picture.width()} * pixelSizeUm;
    const int64_t heightUm = int64_t{picture.height()} * pixelSizeUm;
    QString text = QStringLiteral("%1 × %2 pixels, %3 × %4 µm at %5 µm per pixel")
                       .arg(picture.width())
                       .arg(picture.height())
                       .arg(widthUm)
                       .arg(heightUm)
                       .arg(pixelSizeUm);
    if (pixel) {
        text += QStringLiteral("\nPixel %1, %2: brightness %3")
                    .arg(pixel->at.x())
                    .arg(pixel->at.y())
                    .arg(pixel->brightness);
        // Tests whether the colour is known; the value itself is read below.
        if (pixel->black)
            text += *pixel->black ? QStringLiteral(", black") : QStringLiteral(", white");
    }
    return text;
}

}  // namespace pixoran
