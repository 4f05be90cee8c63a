// The converter's option model: the options of pixoran-convert as texts, and
// the rules that check them and turn them into conversion and layout
// settings. The converter fills it from its command line; the Python module
// fills it from keyword arguments (threshold=, pixel_nm=, ...), so that both
// accept the same values, with the same defaults and the same messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"

namespace pixoran {

// An option value the converter refuses before anything is read or written.
// The message is the converter's usage line without its program name, e.g.
// "--threshold takes a number from 0 to 255".
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ConvertOptions {
    std::string input;    // the picture's file name; names the cell unless `cellText` does
    std::string output;   // the layout file's name; its extension tells the format
    std::string preview;  // empty: no preview picture
    std::string pixelSizeText = "10";
    std::string maxNodesText = "200";
    int32_t threshold = 127;
    bool invert = false;
    bool polygons = false;
    ExportGeometry geometry = ExportGeometry::Boxes;
    std::string geometryOption;  // the option that chose it, for the usage error
    bool quiet = false;
    bool pixelSizeGiven = false;
    std::optional<std::string> formatText;
    std::optional<std::string> pixelNmText;
    std::optional<std::string> layerText;
    std::optional<std::string> cellText;
    std::optional<std::string> anchorText;
    std::optional<std::string> offsetText;
    // The mask mode: the option that chose it ("" for the threshold) and its
    // parameters; threshold and invert come from the settings (ModeOf).
    std::string modeOption;
    MaskMode mode;
    bool thresholdGiven = false;
    bool cumulative = false;
    bool layerPerLevel = false;
    std::optional<std::string> colourText;
    // Filled by ResolveLayout.
    LayoutSettings layout;
};

// --threshold: 1 to 3 decimal digits, 0..255. Throws UsageError.
int32_t ParseThreshold(std::string_view text);

// --dither METHOD (bayer2, bayer4, bayer8, bayer16, floyd-steinberg),
// --levels N (2..256) and --colour-layers LIST ("#RRGGBB=LAYER,..."; its
// layers are read by ResolveLayout, once the format is known): each chooses
// the mask mode, and any two of them exclude each other. Throw UsageError.
void ChooseDither(ConvertOptions& options, const std::string& method);
void ChooseLevels(ConvertOptions& options, std::string_view text);
void ChooseColourLayers(ConvertOptions& options, const std::string& list);

// The options that go with some modes only (--cumulative, --layer-per-level,
// --threshold, --invert). Throws UsageError.
void CheckModeOptions(const ConvertOptions& options);

// Checks the layout options once the output's name is known and fills
// `options.layout`: the format (from --format, else the output's extension),
// pixel size in nanometres, the layers (one; one per grey level; or those the
// colour list names), cell (default: from the input's name), anchor and
// offset. Throws UsageError with the converter's message for the first
// problem.
void ResolveLayout(ConvertOptions& options);

// A memory size as PIXORAN_MEMORY_LIMIT takes it: decimal digits with an
// optional K, M or G (powers of 1024), more than 0. Throws UsageError
// "PIXORAN_MEMORY_LIMIT takes a size in bytes, such as 1000000 or 512M".
size_t ParseMemorySize(std::string_view text);

// The conversion settings as the window reads them from the option texts
// (ReadSettings: EConvertError for a text that is no integer), with the node
// budget lowered to what the output format holds. When it is lowered for a
// polygon export, `notice` (when given) receives the converter's notice
// without program name: "GDSII holds at most 8190 points in a polygon: the
// node budget is lowered from 30000 to 8191"; for outlines, whose vertex
// limit the format lowers in the export: "GDSII holds at most 8190 points in
// a polygon: the vertex limit of the outlines is lowered from 30000 to 8190".
ConversionSettings ConverterSettings(ConvertOptions& options, std::string* notice = nullptr);

// The chosen mask mode with the threshold and invert of `settings`.
MaskMode ModeOf(const ConvertOptions& options, const ConversionSettings& settings);

}  // namespace pixoran
