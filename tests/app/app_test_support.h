// Helpers shared by the window's tests: pictures written as bitmap files,
// recording what the error box would show, and the window's controls found as
// a user finds them.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "error_box.h"
#include "image_view.h"
#include "main_window.h"
#include "pixoran/core/preview_raster.h"
#include "tool_controls.h"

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

// The controls of a main window, found by what the user sees: the buttons and
// boxes to tick by their texts, the other controls by the caption above them
// (its buddy), the picture's view before the preview's. Fails the test (throws) when one is
// missing.
struct WindowControls {
    explicit WindowControls(pixoran::MainWindow& window);
    GlowButton* openButton;
    GlowButton* saveButton;
    QComboBox* mode;
    QSlider* threshold;
    QCheckBox* invert;
    QCheckBox* polygons;
    QLineEdit* pixelSize;
    QLineEdit* maxNodes;
    ImageView* pictureView;
    ImageView* previewView;
    QProgressBar* progress;
    QLabel* modeCaption;
    QLabel* thresholdCaption;
    QLabel* pixelSizeCaption;
    QLabel* maxNodesCaption;
};

// A short description of a raster's first differing pixel, or "" when equal.
std::string CompareRasters(const PreviewRaster& a, const PreviewRaster& b);

}  // namespace pixoran::test
