// The job's option model: the options of pixoran-convert as texts, and the
// rules that check them and turn them into a conversion job. The converter
// fills it from its command line; the Python module from keyword arguments
// (threshold=, pixel_nm=, ...), so that both accept the same values, with the
// same defaults and the same messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pixoran/conversion/conversion_job.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/tone_curve.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"

namespace pixoran {

// The vertex limit of outlines when none is given: the most a GDSII
// boundary holds, taken for every format so that one setting gives the
// same pieces in each.
inline constexpr int32_t kOutlineDefaultVertices = 8190;

struct JobOptions {
    std::string input;    // the picture's file name; names the cell unless `cellText` does
    std::string output;   // the layout file's name; its extension tells the format
    std::string preview;  // empty: no preview picture
    std::string pixelSizeText = "10";
    // The node budget of polygons; without it the vertex limit of outlines
    // is kOutlineDefaultVertices.
    std::optional<std::string> maxNodesText;
    int32_t threshold = 127;
    bool invert = false;
    ExportGeometry geometry = ExportGeometry::Boxes;
    std::string geometryOption;      // the option that chose it, for the usage error
    double smoothTolerancePx = 0.5;  // --smooth
    HalftoneOptions halftone;        // --halftone, --dot, --grid
    HalftoneRules halftoneRules;     // --min-width-nm, --min-space-nm (0: not given)
    bool dotGiven = false;
    bool gridGiven = false;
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
    std::string modeText;  // the value of --levels or --levels-at, for messages
    MaskMode mode;
    bool thresholdGiven = false;
    bool cumulative = false;
    bool layerPerLevel = false;
    std::optional<std::string> colourText;
    // Grey-level doses: --dose-datatypes, the doses of --doses or those the
    // curve of --curve gives, and the file of --dose-table ("" for none).
    bool doseDatatypes = false;
    std::optional<std::string> dosesText;
    std::optional<std::string> curveName;
    std::optional<ToneCurve> curve;
    std::string doseTable;
    std::optional<uint32_t> background;  // --background
    // Filled by ResolveLayout: the layout, and with --dose-datatypes each
    // written band's dose.
    LayoutSettings layout;
    std::vector<double> bandDoses;
};

// --threshold: 1 to 3 decimal digits, 0..255. Throws UsageError.
int32_t ParseThreshold(std::string_view text);

// --background: black, white or #RRGGBB, as Rgb(red, green, blue). Throws
// UsageError.
uint32_t ParseBackground(std::string_view text);

// --dither METHOD (bayer2, bayer4, bayer8, bayer16, floyd-steinberg),
// --levels N (2..256), --levels-at E1,E2,... (the band edges of grey levels:
// brightness values 1..255, strictly increasing) and --colour-layers LIST
// ("#RRGGBB=LAYER,..."; its layers are read by ResolveLayout, once the
// format is known): each chooses the mask mode, and any two of them exclude
// each other. Throw UsageError.
void ChooseDither(JobOptions& options, const std::string& method);
void ChooseLevels(JobOptions& options, std::string_view text);
void ChooseLevelsAt(JobOptions& options, std::string_view text);

// --polygons, --outlines, --rectangles or --smooth: the geometry; two
// different ones exclude each other, the same one twice is fine. Throws
// UsageError.
void ChooseGeometry(JobOptions& options, const std::string& option);
// --smooth TOL: smooth outlines within TOL pixels, a decimal number from
// 0.05 to 10. Throws UsageError.
void ChooseSmooth(JobOptions& options, std::string_view tolerance);
// --halftone CELL: halftone dots in cells of CELL pixels, a whole number from
// 1 to 1000000 (a geometry, as --smooth is); --dot square|circle and --grid
// square|hex, which go with it. Throw UsageError.
void ChooseHalftone(JobOptions& options, std::string_view cell);
void ChooseDot(JobOptions& options, std::string_view shape);
void ChooseGrid(JobOptions& options, std::string_view grid);
// --min-width-nm W and --min-space-nm S, which go with --halftone: the
// design rules of its dots, whole nanometres from 1 to 1000000. Throw
// UsageError.
void ChooseMinWidth(JobOptions& options, std::string_view nm);
void ChooseMinSpace(JobOptions& options, std::string_view nm);
void ChooseColourLayers(JobOptions& options, const std::string& list);

// --curve FILE: reads the curve (tone_curve.h) at once, so that a bad file
// is a usage error naming its line: "--curve FILE line 3: the target must
// be 0 to 1, not '1.5'", or "--curve FILE: cannot be read (...)". Throws
// UsageError.
void ChooseCurve(JobOptions& options, const std::string& fileName);

// The options that go with some modes only (--cumulative, --layer-per-level
// with grey levels, --threshold, --invert), and those of doses:
// --dose-datatypes goes with grey levels, takes its doses from --doses (one
// per written band, 0..32.767) or --curve (read at each band's mean
// brightness), and excludes --cumulative and --layer-per-level; --doses
// and --dose-table go with --dose-datatypes, --curve with it or with
// --halftone, which excludes the other modes; --dot, --grid,
// --min-width-nm and --min-space-nm go with --halftone. Throws UsageError.
void CheckModeOptions(const JobOptions& options);

// Checks the layout options once the output's name is known and fills
// `options.layout`: the format (from --format, else the output's extension),
// pixel size in nanometres, the layers (one; one per grey level; with
// --dose-datatypes layer N of --layer on datatype round(1000 × dose) of each
// band, GDSII and OASIS only; or those the colour list names), cell (default: from the input's
// name), anchor and offset. Throws UsageError with the converter's message for the first problem.
void ResolveLayout(JobOptions& options);

// A memory size as PIXORAN_MEMORY_LIMIT takes it: decimal digits with an
// optional K, M or G (powers of 1024), more than 0. Throws UsageError
// "PIXORAN_MEMORY_LIMIT takes a size in bytes, such as 1000000 or 512M".
size_t ParseMemorySize(std::string_view text);

// The checked options as a job (CheckJob holds for it): the picture file
// `input` as its source, the mode with the threshold and invert, the
// geometry, the texts of the pixel size and node budget, the layout, the
// output and the preview. Call ResolveLayout first.
ConversionJob JobOf(const JobOptions& options);

// The mode of the options for a mask without a file: the colours of
// --colour-layers share a layer when they name the same one, named as CIF
// names it (L1, L2, ...) or as GDSII and OASIS number it (N or N/D). Throws
// UsageError.
MaskMode MaskModeOf(JobOptions& options);

}  // namespace pixoran
