/*
 * Copies the controls' values into the conversion settings, showing each number as it was taken.
 */
#include "settings_controls.h"

namespace pixoran {

void ReadSettings(SettingsControls& controls, ConversionSettings& settings) {
    settings.PixelSizeUm = PixelSizeUmOfText(controls.PixelSizeText());
    controls.SetPixelSizeText(IntToStr(settings.PixelSizeUm));

    settings.ThresholdLevel = controls.ThresholdPosition();
    settings.Invert = controls.InvertChecked();
    settings.UsePolygons = controls.UsePolygonsChecked();

    // When this conversion throws, the old node budget and the typed text both stay.
    settings.MaxPolygonNodes = NodeBudgetOfText(controls.MaxNodesText());
    controls.SetMaxNodesText(IntToStr(settings.MaxPolygonNodes));
}

}  // namespace pixoran
