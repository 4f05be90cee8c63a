// The window's controls as ReadSettings sees them: the texts it reads and
// writes back clamped, the slider and the two boxes.
#pragma once

#include <cstdint>
#include <string>

#include "pixoran/core/conversion_settings.h"

namespace pixoran {

// What ReadSettings needs of the window. Setting a text must start nothing: no other reading, no
// preview.
class SettingsControls {
  public:
    virtual ~SettingsControls() = default;
    virtual std::string PixelSizeText() const = 0;  // "Pixel size (um):" box
    virtual void SetPixelSizeText(const std::string& text) = 0;
    virtual std::string MaxNodesText() const = 0;  // "Max. polygon nodes:" box
    virtual void SetMaxNodesText(const std::string& text) = 0;
    virtual int32_t ThresholdPosition() const = 0;  // slider, 0..255
    virtual bool InvertChecked() const = 0;         // "Invert"
    virtual bool UsePolygonsChecked() const = 0;    // "Use polygons"
};

// Takes all five settings from the controls in a fixed order: pixel-size text
// (converted, clamped to 1..10000, written back with "%i"), threshold, invert,
// use-polygons, nodes text (converted, clamped to 200..30000, written back).
// Throws EConvertError when a text is not an integer; what was read before the
// failing text stays done (a bad nodes text leaves the first four read).
void ReadSettings(SettingsControls& controls, ConversionSettings& settings);

}  // namespace pixoran
