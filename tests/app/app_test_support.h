// Helpers shared by the window's tests: pictures written as bitmap files, and
// recording what the error box would show.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "error_box.h"
#include "pixoran/core/preview_raster.h"

namespace pixoran::test {

// A width × height picture whose pixel (x, y) has colour(x, y) (a colour value:
// red in bits 0-7, green 8-15, blue 16-23).
PreviewRaster MakePicture(int32_t width, int32_t height,
                          const std::function<uint32_t(int32_t x, int32_t y)>& colour);

// Grey ramp: pixel x has brightness x × 255 / (width − 1), the same in every row.
PreviewRaster GreyRamp(int32_t width, int32_t height);

// Writes `picture` as a 24-bit bitmap file at `path`.
void WriteBitmap(const PreviewRaster& picture, const QString& path);

// Writes `bytes` as the whole content of `path`.
void WriteBytes(const QString& path, const std::string& bytes);

std::string ReadBytes(const QString& path);

// While alive, error boxes are recorded instead of shown.
class RecordedErrors {
  public:
    RecordedErrors();
    ~RecordedErrors();
    QStringList texts;
    QStringList captions;
    // Whether the override (wait) cursor was gone each time a box was shown.
    std::vector<bool> cursorRestored;

  private:
    ErrorBoxHook previous_;
};

// A short description of a raster's first differing pixel, or "" when equal.
std::string CompareRasters(const PreviewRaster& a, const PreviewRaster& b);

}  // namespace pixoran::test
