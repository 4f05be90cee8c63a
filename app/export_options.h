// The window's export options: every option of the converter that a save
// can take, as the options dialog holds them, and how they and the tool
// bar's five settings become the job's option model (job_options.h), so that
// the window checks them with the converter's rules and messages.
//
// The tool bar and the options share three settings, by one rule: the tool
// bar's choice is the one that counts. "Use polygons" ticked is the polygon
// geometry (unticked, the geometry the options name, boxes unless they name
// another); the mode box's item is the mode, its extra last item (shown once
// the options chose a mode the box has no item for) the options' mode; the
// pixel size box holds whole micrometres unless the options give
// nanometres.
#pragma once

#include <QSettings>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pixoran/conversion/job_options.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"

namespace pixoran {

enum class ExportMode { Threshold, FloydSteinberg, Bayer, Levels, LevelsAt, ColourLayers };

// One row of the colour table: a colour and its layer as --colour-layers
// names it (a CIF name such as L2, N or N/D, or "none" for background).
struct ColourLayerEntry {
    uint32_t colour = 0;  // Rgb(red, green, blue)
    std::string layer;
    friend bool operator==(const ColourLayerEntry&, const ColourLayerEntry&) = default;
};

struct ExportOptions {
    ExportGeometry geometry = ExportGeometry::Boxes;
    // Outlines and smooth outlines: the vertex limit (--max-nodes with them).
    std::string vertexLimit = "8190";
    std::string smoothTolerance = "0.5";
    std::string halftoneCell = "4";
    std::string dot = "square";
    std::string grid = "square";
    std::string minWidthNm;  // "" for no rule
    std::string minSpaceNm;
    bool dotCells = false;  // --hierarchy: each distinct dot a cell, placed by reference
    // --curve: the dot's share of its cell with halftone dots, the doses of
    // the bands with dose datatypes; "" for none.
    std::string curveFile;

    bool pixelInNm = false;
    std::string pixelNmX = "1000";
    std::string pixelNmY = "1000";

    std::string format;  // "" from the file's name or the dialog's filter; else cif, gds, oasis
    std::string layer;   // "" for the default
    std::string cell;    // "" for the picture's name
    std::string anchor = "bottom-left";
    std::string offsetNm;  // "X,Y"; "" for none

    ExportMode mode = ExportMode::Threshold;
    int32_t bayerSize = 8;
    int32_t levels = 4;
    std::string levelsAt = "64,128,192";
    bool cumulative = false;
    bool layerPerLevel = false;
    bool doseDatatypes = false;
    std::string doses;      // "" for none (then the curve gives them)
    std::string doseTable;  // "" for none
    std::vector<ColourLayerEntry> colours;

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// The tool bar's settings as a save takes them.
struct ToolBarValues {
    int32_t threshold = 127;
    bool invert = false;
    std::string pixelSizeText = "10";  // already clamped by ReadSettings
    std::string maxNodesText = "200";
    bool polygons = false;
    // The mode box: its item's mode, or nothing for the extra item (the
    // options' mode).
    std::optional<ExportMode> mode;
    int32_t levels = 0;  // with mode Levels from the box: its levels
};

// The mode box's fixed items: Threshold, Floyd-Steinberg, Bayer 8 × 8, then
// 2 .. kModeBoxGreyLevels grey levels.
inline constexpr int kModeBoxGreyLevels = 16;
// The box's item for the options' mode, or -1 when it has none.
int ModeBoxItem(const ExportOptions& options);
// Sets the options' mode to that of the box's fixed item `item`.
void TakeModeBoxItem(ExportOptions& options, int item);
// The text of the box's extra item for the options' mode: "Bayer 4 × 4",
// "20 grey levels", "Grey levels at 64,128", "Colour layers".
QString ModeItemText(const ExportOptions& options);

// The --colour-layers list of a table: "#1A2B3C=L1,#FFFFFF=none".
std::string ColourListText(const std::vector<ColourLayerEntry>& colours);

// The options in effect: `options` with the tool bar's shared settings
// (polygons, mode) laid over them by the rule above.
ExportOptions EffectiveOptions(const ExportOptions& options, const ToolBarValues& bar);

// The job's option model for a save of `input` (the picture's file name,
// which names the cell) to `output`: the options go through the converter's
// own choosers and checks in its order, the tool bar's threshold only where
// the mode takes one, invert except with colour layers. `filterFormat` is
// the format of the save dialog's chosen filter, taken when neither the
// options nor the name's extension tell one. Throws UsageError with the
// converter's message.
JobOptions ExportJobOptions(const ExportOptions& options, const ToolBarValues& bar,
                            const std::string& input, const std::string& output,
                            LayoutFormat filterFormat);

// The first problem of the options, the converter's message, or "" when a
// save in at least one of the formats it could take would start: the
// options' format, else each format, `likelyFormat` first (its message is
// the one given). Reads the curve file, writes nothing.
std::string ExportOptionsProblem(const ExportOptions& options, const ToolBarValues& bar,
                                 LayoutFormat likelyFormat);

// The converter's option that a problem message is about ("--layer" for
// "--layer takes ..."), or "" when it names none at its start.
std::string ProblemOption(const std::string& message);

// The options in a settings store, under the group "ExportOptions"; a
// missing or unreadable value keeps the default.
void WriteExportOptions(QSettings& store, const ExportOptions& options);
ExportOptions ReadExportOptions(QSettings& store);

}  // namespace pixoran
