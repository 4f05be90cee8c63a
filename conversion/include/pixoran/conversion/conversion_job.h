// A conversion job: everything one conversion is, from the picture to the
// layout file, described once for every front end. The converter fills one
// from its command line, the Python module from keyword arguments, the
// window from its controls; CheckJob refuses what cannot be run and RunJob
// runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/picture_view.h"
#include "pixoran/imaging/tone_curve.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"

namespace pixoran {

// A job (or an option value) refused before anything is read or written. The
// message is the converter's usage line without its program name, e.g.
// "--threshold takes a number from 0 to 255".
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where a job's pixels come from.
enum class JobSource {
    File,     // the picture file `input`, read row by row
    Picture,  // the picture `pixels` in memory (grey, RGB or RGBA)
    Mask,     // the mask `pixels` in memory: any byte but 0 is a feature
};

struct ConversionJob {
    JobSource source = JobSource::File;
    std::string input;   // File: the picture's name
    PictureView pixels;  // Picture and Mask: must outlive the run

    // The colour transparent pixels are blended over (LoadOptions::background;
    // a picture in memory takes it for its alpha), as Rgb(red, green, blue).
    // Without it they are blended over black, with a notice when a picture
    // file has such pixels.
    std::optional<uint32_t> background;

    // How pixels become features: the threshold (mode.threshold, mode.invert),
    // a dither, grey levels or colour layers. A mask is taken as it is and
    // goes with the threshold only.
    MaskMode mode;

    // The geometry, and the node budget of polygons or the vertex limit of
    // outlines as the window's box and --max-nodes give it: an integer text
    // (StrToInt), clamped to 200..30000 and lowered to what the format holds.
    ExportGeometry geometry = ExportGeometry::Boxes;
    std::string maxNodesText = "200";
    // Smooth outlines: the tolerance in pixels, 0.05..10.
    double smoothTolerancePx = 0.5;
    // Halftone dots: the cells, the dot and the grid (the run sets the units
    // and the area), the dots' brightness being that of the dithers (the
    // threshold's shift and invert); with a curve, the dot's share of its
    // cell is the curve's target at the cell's mean brightness.
    HalftoneOptions halftone;
    std::optional<ToneCurve> curve;
    // Halftone dots' design rules (HalftoneDots): no width and no space of
    // the merged dots under these, 0 for none.
    HalftoneRules halftoneRules;

    // The layout: format, pixel size, layers (one per layer of the mode),
    // cell, anchor and offset. A pixel size left at 0 nm is pixelSizeText
    // micrometres: an integer text clamped to 1..10000.
    LayoutSettings layout;
    std::string pixelSizeText = "10";
    std::string output;

    // Grey levels on dose datatypes: each written band's dose (its layer and
    // datatype are those of layout.layers), and the file the dose table goes
    // to, "" for none (DoseTableText).
    std::vector<double> bandDoses;
    std::string doseTable;

    // Also write the preview picture (BMP, or PNG by its name) when not
    // empty: the black-and-white mask, or the mode's shades and colours.
    std::string preview;

    // The most bytes the run's buffers may take, 0 for the process's limit
    // (memory.h).
    size_t memoryLimit = 0;
};

// The option of the converter that chooses a mode, for messages: "--dither",
// "--levels", "--colour-layers"; "" for the threshold.
const char* ModeOptionName(MaskModeKind kind);
// The same for a mode: "--levels-at" for grey levels at given edges.
const char* ModeOptionName(const MaskMode& mode);

// The tolerance of --smooth from its text: a decimal number from 0.05 to 10.
// Throws UsageError.
double ParseSmoothTolerance(std::string_view text);

// Throws UsageError, with the converter's message, when the job cannot be
// run whatever its picture: halftone dots with another mode than the
// threshold, with a preview or of a mask; smooth outlines with a dither or
// colour layers
// (which keep no grey values to follow) or a tolerance outside 0.05..10, a
// mode with a problem, a mask given with a mode
// that makes its own, fewer layers in the layout than the mode writes, a
// layout setting the format cannot hold, no output name, a dose table
// without one dose per written band.
void CheckJob(const ConversionJob& job);

// The dose table of a job on dose datatypes, tab-separated text: the line
// "layer\tdatatype\tdose\tlowest\thighest", then one line per written band
// in layer order: its GDSII/OASIS layer and datatype, its dose (6
// significant digits), and the lowest and highest brightness of its pixels
// (GreyBandBrightness). Each line ends in "\n".
std::string DoseTableText(const ConversionJob& job);

// Writes DoseTableText to the file job.doseTable, whole or not at all
// (output_file.h). Throws EExportError.
void WriteDoseTable(const ConversionJob& job);

// Receives the progress position, 0..99, each time a bar would be redrawn;
// false stops the run.
using JobProgress = std::function<bool(int32_t position)>;

// Receives a notice for the user (the converter prints it, the module warns):
// "GDSII holds at most 8190 points in a polygon: the node budget is lowered
// from 30000 to 8191", or what a damaged picture file was made up of
// ("cut.jpg: the JPEG data end early; the rest is grey"). What it throws
// ends the run as a failure.
using JobNotice = std::function<void(const std::string& notice)>;

// Runs a job: the picture's header first (its errors come before those of
// the texts, as in the window), then the settings' texts, then the preview
// and the layout file, then the dose table. A picture file streams when there is no preview: its
// rows go through the mode straight into the export. Returns false when
// `progress` stopped the run. A run that fails or is stopped leaves no
// layout file, and an existing file of its name as it was.
bool RunJob(const ConversionJob& job, const JobProgress& progress = {},
            const JobNotice& notice = {});

}  // namespace pixoran
