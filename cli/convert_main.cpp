// pixoran-convert: the batch converter. Its options become a conversion job,
// run by the same function as the window's saves and the Python module's
// exports, so that the same job gives the same bytes whichever runs it.
//
// The picture streams: its rows are thresholded (or dithered) as the reader
// delivers them and go straight to the export run, so box mode and merged
// rectangles hold a few rows whatever the picture's size, and polygon mode and
// merged outlines only the mask. Grey-level and colour layers keep one byte a
// pixel (the tone of each pixel) so that every layer comes from the one
// reading, plus the one mask of polygons and outlines. Only a --preview,
// itself a picture of the picture's size, reads the whole picture first.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pixoran/conversion/conversion_job.h"
#include "pixoran/conversion/job_options.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"

namespace {

// Prefix of the lines this program writes to stderr. The help and version texts spell the name out
// themselves, so a rename has to touch those strings too.
constexpr const char* kProgram = "pixoran-convert";

// Printed with fputs, not as a format string, so a percent sign in this text would need no
// doubling. The defaults, ranges and exclusions named here are plain text that nothing ties to the
// parsing code; change both together.
constexpr const char* kHelp =
    "Usage: pixoran-convert [OPTIONS] INPUT OUTPUT.cif|.gds|.oas\n"
    "Convert a picture (GIF, PNG, JPEG, BMP, TIFF, ICO) into mask geometry: a CIF,\n"
    "GDSII or OASIS file.\n"
    "\n"
    "Every pixel whose brightness ((red + green + blue) / 3) is at most the\n"
    "threshold becomes black, and every black pixel is covered by geometry on\n"
    "one layer (CIF: L1, 1 CIF unit = 0.01 micron; GDSII and OASIS: 1/0, 1 nm\n"
    "database units). The picture is read row by row: box mode holds a few rows\n"
    "whatever its size, polygon mode and --outlines one bit per pixel; --levels\n"
    "and --colour-layers keep one byte per pixel more, from which each layer is\n"
    "made in turn.\n"
    "\n"
    "Options:\n"
    "  --threshold N      brightness threshold, 0..255 (default 127)\n"
    "  --invert           black where the brightness is above the threshold\n"
    "  --background COLOUR\n"
    "                     black, white or #RRGGBB: the colour transparent pixels\n"
    "                     of PNG pictures, icons and GIF are blended over\n"
    "                     (default black; GIF: its own background colour)\n"
    "  --pixel-size TEXT  edge of one pixel in micrometres (default \"10\");\n"
    "                     an integer text, clamped to 1..10000\n"
    "  --pixel-nm N|X,Y   edge of one pixel in whole nanometres instead, square or\n"
    "                     X by Y (CIF: multiples of 10 nm)\n"
    "  --max-nodes TEXT   largest number of nodes of one polygon (default \"200\");\n"
    "                     an integer text, clamped to 200..30000 (GDSII: 8191, so\n"
    "                     that no polygon exceeds 8190 points); with --outlines\n"
    "                     and --smooth the vertex limit (default 8190 for every\n"
    "                     format)\n"
    "  --polygons         write traced polygons instead of one box per row run\n"
    "  --outlines         write one polygon per group of edge-connected black\n"
    "                     pixels, holes joined to it by zero-width cuts; a group\n"
    "                     over the vertex limit is cut into pieces along\n"
    "                     horizontal grid lines\n"
    "  --rectangles       write one box per row run merged with the identical\n"
    "                     runs (same first and last column) of the rows below\n"
    "  --smooth TOL       write smooth outlines: the contour of the brightness at\n"
    "                     the threshold + 0.5 between pixel centres, with edges\n"
    "                     at any angle, simplified within TOL pixels (0.05..10)\n"
    "                     without changing its topology or the side of any pixel\n"
    "                     centre; one polygon per part, holes joined by cuts,\n"
    "                     pieces over the vertex limit; with --levels the bands\n"
    "                     share their outlines exactly\n"
    "  --halftone CELL    write halftone dots: one dot per cell of CELL x CELL pixels\n"
    "                     (1..1000000; from the top-left, a cell cut by the\n"
    "                     picture's edge is the part inside), centred, its area\n"
    "                     the cell's darkness, the mean of (255 - v') / 255 with v'\n"
    "                     the brightness as the dithers shift it (--invert: the\n"
    "                     mean of v' / 255), or with --curve the curve's target at\n"
    "                     the cell's mean brightness; snapped to the grid\n"
    "  --dot SHAPE        with --halftone: square or circle (default square); a\n"
    "                     circle that would not fit its cell fills it\n"
    "  --grid GRID        with --halftone: square or hex (default square); hex\n"
    "                     starts every other row of cells, the second first, half\n"
    "                     a cell to the right\n"
    "  --min-width-nm W   with --halftone: design rules, whole nanometres\n"
    "  --min-space-nm S   (1..1000000): no dot narrower than W is written, a dot\n"
    "                     closer than S to its cell's edge fills the cell, filled\n"
    "                     cells never meet at a corner alone; what a rule takes or\n"
    "                     gives is carried on to the next cells, row by row in\n"
    "                     turn left and right; cells need twice the larger rule\n"
    "  --hierarchy        with --halftone, GDSII or OASIS only: each distinct dot\n"
    "                     once as a cell of its own (the top cell's name, _D and\n"
    "                     its size), placed by reference, runs of equal dots as\n"
    "                     arrays; flattened, the same geometry as without\n"
    "                     (--polygons, --outlines, --rectangles, --smooth and\n"
    "                     --halftone exclude each other)\n"
    "  --dither METHOD    bayer2, bayer4, bayer8, bayer16 or floyd-steinberg: black\n"
    "                     pixels whose density follows the brightness, shifted\n"
    "                     by the threshold (127 leaves it as it is)\n"
    "  --levels N         N grey bands (2..256) of (red + green + blue) / 3: band\n"
    "                     b = brightness x N / 256; layer k holds band k - 1, the\n"
    "                     brightest band is background (--invert: bands of\n"
    "                     255 - brightness). The threshold does not apply\n"
    "  --levels-at E1,E2,...\n"
    "                     grey bands cut at the given brightness edges, 1..255 and\n"
    "                     strictly increasing: band 0 below E1, band k from Ek up\n"
    "                     to the next edge, the brightest band from the last edge\n"
    "                     up is background; otherwise as --levels\n"
    "  --cumulative       with --levels or --levels-at: layer k holds every band\n"
    "                     below k\n"
    "  --layer-per-level  with --levels or --levels-at, GDSII and OASIS: level k on\n"
    "                     layer N + k - 1 of --layer N/D instead of datatype\n"
    "                     D + k - 1\n"
    "  --dose-datatypes   with --levels or --levels-at, GDSII and OASIS: each band on\n"
    "                     datatype round(1000 x dose) of --layer N, the dose from\n"
    "                     --doses or --curve\n"
    "  --doses D1,D2,...  the doses of --dose-datatypes, one per written band\n"
    "                     (darkest first), 0..32.767\n"
    "  --curve FILE       lines \"brightness target\": brightness 0..255 rising,\n"
    "                     target 0..1, joined by straight lines; with\n"
    "                     --dose-datatypes the dose of each band at its mean\n"
    "                     brightness (lowest + highest) / 2, with --halftone the\n"
    "                     dot's share of its cell\n"
    "  --dose-table FILE  with --dose-datatypes: also write a tab-separated table\n"
    "                     of layer, datatype, dose, lowest and highest brightness,\n"
    "                     one line per band after a header line\n"
    "  --colour-layers LIST\n"
    "                     \"#RRGGBB=LAYER,...\": every pixel goes to the layer of\n"
    "                     the nearest listed colour (a tie to the one listed\n"
    "                     first); LAYER is a CIF layer name such as L2, or N/D\n"
    "                     for GDSII and OASIS, or none for background\n"
    "                     (--dither, --levels, --levels-at and --colour-layers\n"
    "                     exclude each other)\n"
    "  --format FORMAT    cif, gds or oasis; without it the output's extension\n"
    "                     tells: .cif, .gds, .gds2, .gdsii, .oas, .oasis\n"
    "  --layer LAYER      GDSII and OASIS: N or N/D, layer and datatype 0..32767\n"
    "                     (default 1/0; with --levels the first level's); CIF: a\n"
    "                     layer name of 1 to 4 capital letters and digits\n"
    "                     (default L1; with --levels one name per level, comma\n"
    "                     separated, default L1, L2, ...)\n"
    "  --cell NAME        GDSII and OASIS cell name: 1 to 32 letters, digits, _, ?\n"
    "                     and $ (default: the picture's name, or TOP)\n"
    "  --anchor POINT     the picture's point placed on the origin: bottom-left\n"
    "                     (default), bottom, bottom-right, left, center (or\n"
    "                     centre), right, top-left, top, top-right; rounded down to\n"
    "                     the database unit\n"
    "  --offset-nm X,Y    move that point from the origin by X,Y nanometres\n"
    "  --preview FILE     also write the preview (BMP, or PNG when FILE ends in\n"
    "                     .png): black and white, or the grey shades of --levels,\n"
    "                     or the listed colours of --colour-layers; the picture\n"
    "                     is then read whole first, 3 bytes per pixel (6 with\n"
    "                     --levels or --colour-layers)\n"
    "  --quiet            print nothing but errors\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Integer texts take decimal digits or hexadecimal with $, x or 0x, after\n"
    "optional leading spaces and one sign.\n"
    "\n"
    "Environment:\n"
    "  PIXORAN_MEMORY_LIMIT  the largest buffer to take, in bytes, or with a suffix\n"
    "                     K, M or G (powers of 1024); a larger picture, preview or\n"
    "                     mask fails with \"Out of memory\" before the output file is\n"
    "                     touched. Without it the limit is the memory the system\n"
    "                     reports as available.\n"
    "  SOURCE_DATE_EPOCH  seconds since 1970: the date GDSII files record instead\n"
    "                     of the time of the export (for identical files)\n"
    "\n"
    "Exit status: 0 on success, 1 when the conversion fails (also for a text\n"
    "that is no integer, as in the window), 2 for any other bad option.\n";

using Options = pixoran::JobOptions;
using pixoran::UsageError;

// PIXORAN_MEMORY_LIMIT: digits with an optional K, M or G. Lets a machine
// with plenty of memory show how the converter fails on one without it.
void ApplyMemoryLimit() {
    const char* text = std::getenv("PIXORAN_MEMORY_LIMIT");
    // An empty variable counts as unset and leaves the allocation limit as it is. Main calls this
    // inside the block that catches UsageError, so a UsageError from parsing the size ends the run
    // with status 2, like a bad option.
    if (text == nullptr || *text == '\0') return;
    pixoran::SetAllocationLimit(pixoran::ParseMemorySize(text));
}

// Returns std::nullopt when --help or --version was handled.
std::optional<Options> ParseArguments(int argc, char** argv) {
    // The arguments are read in one pass from left to right, and options may stand before, between
    // or after the two file names. What depends on several options together waits until the loop
    // has ended. Options stored by plain assignment, such as --layer, take the last value given.
    Options options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument are too short to be options and count as file names.
        // After "--" everything does, so a picture called "-x.png" can still be named.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        // Only the first "--" is swallowed. A second one reaches the test above with optionsEnded
        // set and becomes a file name.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // The split is at the first equals sign, so "--colour-layers=#FF0000=L2" gives the value
        // "#FF0000=L2". "--cell=" gives an empty value, which is not the same as none. Short
        // options are not split: "-q=1" stays whole and ends as an unknown option.
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Without an inline value this takes the next argument and moves i, which the lambda holds
        // by reference, so the loop does not read that argument again. Call it once per option,
        // since a second call would eat one argument more. The next argument is taken even when it
        // begins with a dash, which lets "--offset-nm -500,0" work.
        auto takeValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc) throw UsageError{"option " + name + " needs a value"};
            return argv[++i];
        };
        // Flags call this so that "--invert=0" is refused; otherwise the value would be dropped
        // without a word and the flag set all the same.
        auto noValue = [&] {
            if (value) throw UsageError{"option " + name + " takes no value"};
        };
        // The three geometry flags share this step. ChooseGeometry receives the option's own
        // spelling, dashes included, and that text is what tells them apart, so renaming one here
        // means changing it there as well.
        auto chooseGeometry = [&] {
            noValue();
            pixoran::ChooseGeometry(options, name);
        };
        // Help and version act as soon as they are met: arguments behind them are not looked at,
        // and no file names are needed. A bad option in front of them is still reported first.
        if (name == "--help" || name == "-h") {
            std::fputs(kHelp, stdout);
            return std::nullopt;
        } else if (name == "--version") {
            std::puts("pixoran-convert (Pixoran) 4.0");
            return std::nullopt;
        } else if (name == "--threshold") {
            options.threshold = pixoran::ParseThreshold(takeValue());
            // The flag records that the option was present. The number alone cannot tell, because
            // a user may give the default value explicitly.
            options.thresholdGiven = true;
        } else if (name == "--background") {
            options.background = pixoran::ParseBackground(takeValue());
        } else if (name == "--dither") {
            pixoran::ChooseDither(options, takeValue());
        } else if (name == "--levels") {
            pixoran::ChooseLevels(options, takeValue());
        } else if (name == "--levels-at") {
            pixoran::ChooseLevelsAt(options, takeValue());
        } else if (name == "--colour-layers") {
            pixoran::ChooseColourLayers(options, takeValue());
        } else if (name == "--dose-datatypes") {
            noValue();
            options.doseDatatypes = true;
        } else if (name == "--doses") {
            // Only the text is stored here. How many doses are right depends on the number of grey
            // bands, and --levels may come later on the line.
            options.dosesText = takeValue();
        } else if (name == "--curve") {
            pixoran::ChooseCurve(options, takeValue());
        } else if (name == "--dose-table") {
            options.doseTable = takeValue();
        } else if (name == "--cumulative") {
            noValue();
            options.cumulative = true;
        } else if (name == "--layer-per-level") {
            noValue();
            options.layerPerLevel = true;
        } else if (name == "--pixel-size") {
            // The text is kept exactly as typed, not only for the conversion: PixelSizeHint reads
            // it again after a failure, and looks at pixelSizeGiven to know that it came from the
            // user and is not the default.
            options.pixelSizeText = takeValue();
            options.pixelSizeGiven = true;
        } else if (name == "--pixel-nm") {
            options.pixelNmText = takeValue();
        } else if (name == "--format") {
            options.formatText = takeValue();
        } else if (name == "--layer") {
            // What a valid layer looks like depends on the output format, which a later --format
            // or the output's extension may decide. The text therefore waits until the whole line
            // has been read.
            options.layerText = takeValue();
        } else if (name == "--cell") {
            options.cellText = takeValue();
        } else if (name == "--anchor") {
            options.anchorText = takeValue();
        } else if (name == "--offset-nm") {
            options.offsetText = takeValue();
        } else if (name == "--max-nodes") {
            options.maxNodesText = takeValue();
        } else if (name == "--preview") {
            options.preview = takeValue();
        } else if (name == "--invert") {
            noValue();
            options.invert = true;
        } else if (name == "--polygons") {
            chooseGeometry();
        } else if (name == "--outlines") {
            chooseGeometry();
        } else if (name == "--rectangles") {
            chooseGeometry();
        } else if (name == "--smooth") {
            pixoran::ChooseSmooth(options, takeValue());
        } else if (name == "--halftone") {
            pixoran::ChooseHalftone(options, takeValue());
        } else if (name == "--dot") {
            pixoran::ChooseDot(options, takeValue());
        } else if (name == "--grid") {
            pixoran::ChooseGrid(options, takeValue());
        } else if (name == "--min-width-nm") {
            pixoran::ChooseMinWidth(options, takeValue());
        } else if (name == "--min-space-nm") {
            pixoran::ChooseMinSpace(options, takeValue());
        } else if (name == "--hierarchy") {
            noValue();
            options.halftone.byReference = true;
        } else if (name == "--quiet" || name == "-q") {
            noValue();
            options.quiet = true;
        } else {
            // The message carries the name without its value: "--colour=red" is reported as
            // "unknown option --colour". A misspelt option is refused here rather than taken for a
            // file name.
            throw UsageError{"unknown option " + name};
        }
    }
    // Counted only after the loop, because options may follow the file names. A third name is as
    // much an error as a missing one.
    if (positional.size() != 2) throw UsageError{"expected INPUT and OUTPUT"};
    options.input = positional[0];
    options.output = positional[1];
    // Both calls come after the loop and after input and output are set, since without --format
    // the output's extension tells the format. A UsageError from either leaves through main's
    // first handler with status 2, before the conversion has begun.
    pixoran::CheckModeOptions(options);
    pixoran::ResolveLayout(options);
    return options;
}

// A bar on stderr, redrawn at each progress update of the export.
class ProgressBar {
  public:
    // A disabled bar stays silent altogether: Show returns before it sets shown_, and without
    // shown_ Clear writes nothing either.
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    // When RunJob throws, the bar is destroyed during unwinding, before the handler in main
    // prints. The error message thus starts on an empty line instead of behind a half-drawn bar.
    ~ProgressBar() { Clear(); }
    void Show(int32_t position) {
        if (!enabled_) return;
        constexpr int kWidth = 40;
        // The text needs 2 characters for the start, 40 for the bar and 6 for "] 100%", plus the
        // terminating zero: 49 of the 72 bytes. If the wording after the bar grows, check this
        // room, because n is later used as the length to write.
        char line[kWidth + 32];
        // Position is a percentage. The division rounds down, so 50 gives 20 marks, 99 gives 39,
        // and the bar looks full only at 100.
        const int filled = position * kWidth / 100;
        // The carriage return moves back to the start of the line, so each drawing covers the one
        // before. No newline is written, and the percentage is padded to three places, so the
        // length stays the same from 0 to 100 and no old characters remain.
        int n = std::snprintf(line, sizeof line, "\r[");
        for (int i = 0; i < kWidth; ++i) line[n++] = i < filled ? '#' : '.';
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "] %3d%%", position);
        std::fwrite(line, 1, static_cast<size_t>(n), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        // Keeps the escape sequence below out of the stream when no bar is on it, for instance
        // when stderr goes to a file. It also makes repeated calls harmless, which matters because
        // Convert clears the bar and the destructor does so again.
        if (!shown_) return;
        // Returns to the start of the line and erases from there to its end; the next text can
        // then be shorter than the bar.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

  private:
    bool enabled_;
    bool shown_ = false;
};

int Convert(const Options& options) {
    // The bar is drawn only when stderr is a terminal. In a log file the carriage returns would
    // pile up as one long line. Notices do not depend on this: they are written to a redirected
    // stderr too, unless --quiet is given.
    ProgressBar bar(!options.quiet && ::isatty(STDERR_FILENO));
    const pixoran::JobNotice notice = [&](const std::string& text) {
        if (options.quiet) return;
        // Takes the bar away so that the notice gets a line of its own. The next progress update
        // draws the bar again on the line below.
        bar.Clear();
        std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    };
    // Failures leave this call as exceptions and are turned into a message and status 1 by main.
    // Reaching the lines after it therefore means success, which is why Convert has no other
    // return value than 0.
    pixoran::RunJob(
        pixoran::JobOf(options),
        [&](int32_t position) {
            bar.Show(position);
            return true;
        },
        notice);
    // Must come before the closing message. That one goes to stdout, but on a terminal both
    // streams share the screen, and the text would otherwise be added to the end of the bar.
    bar.Clear();
    if (!options.quiet) std::printf("Wrote %s\n", options.output.c_str());
    return 0;
}

// A picture that cannot be read or is damaged: the error says what went
// wrong, not with which file, so the converter names it.
bool IsPictureError(const std::exception_ptr& failure) {
    // An exception_ptr does not show its type, so the exception is thrown again and sorted by the
    // handlers. The last one catches everything else, so nothing escapes from this test. The
    // pointer must not be null; main passes the exception it is handling.
    try {
        std::rethrow_exception(failure);
    } catch (const pixoran::EReadError&) {
        return true;
    } catch (const pixoran::EInvalidGraphic&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Micrometres are whole numbers here (the window's rule); a fractional
// --pixel-size is pointed to --pixel-nm.
std::string PixelSizeHint(const Options& options, const std::exception_ptr& failure) {
    try {
        // Rethrowing never returns normally. An EConvertError ends in the empty handler and goes
        // on below; any other failure has nothing to do with number texts and gets no hint.
        std::rethrow_exception(failure);
    } catch (const pixoran::EConvertError&) {
    } catch (...) {
        return {};
    }
    // The exception does not say which text was no integer; it may have been --max-nodes. So the
    // pixel size must have been given, and its own text is examined below before it is blamed.
    if (!options.pixelSizeGiven) return {};
    const std::string& text = options.pixelSizeText;
    char* end = nullptr;
    const double um = std::strtod(text.c_str(), &end);
    // The whole text must be one positive number with a decimal point. "2.5" passes; "2.5um" stops
    // at the u, "abc" yields no number, and "10" has no point and is not what failed.
    if (end == text.c_str() || *end != '\0' || text.find('.') == std::string::npos || !(um > 0))
        return {};
    const double nm = std::round(um * 1000);
    // The result must be a whole number of nanometres that fits a signed 32-bit integer. Decimal
    // fractions are rarely exact in binary, so 1.001 x 1000 may miss 1001 by a tiny amount; the
    // relative tolerance accepts that. "0.0015" gives 1.5, rounds to 2 and is off by half, so no
    // hint is given, and "0.0004" rounds to 0 and fails the lower bound.
    if (nm < 1 || nm > 2147483647 || std::abs(nm - um * 1000) > 1e-6 * nm) return {};
    char number[32];
    // to_chars writes no terminating zero, so the text ends at printed.ptr and must be built from
    // both pointers. At most ten digits can occur after the range check, well within the 32 bytes.
    // For "2.5" the hint ends in "--pixel-nm 2500".
    const auto printed = std::to_chars(number, number + sizeof number, static_cast<int64_t>(nm));
    return "--pixel-size takes whole micrometres; for " + text + " micrometres give --pixel-nm " +
           std::string(number, printed.ptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Declared outside both try blocks because the second one, and its handler, still need the
    // input path and the pixel size text when the conversion has failed.
    std::optional<Options> options;
    try {
        options = ParseArguments(argc, argv);
        // The limit is read only when there is something to convert, so --help and --version work
        // even with an unusable value in the environment. It has to be set before Convert, whose
        // buffers it is meant to bound.
        if (options) ApplyMemoryLimit();
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     error.what(), kProgram);
        return 2;
    }
    if (!options) return 0;
    try {
        return Convert(*options);
    } catch (...) {
        // Holding the exception here keeps it alive while the helpers below throw and catch it
        // again, each to look at its type.
        const std::exception_ptr failure = std::current_exception();
        std::string text = pixoran::ErrorBoxText(pixoran::CurrentExceptionText(failure));
        // The file name goes in front only for failures of the picture itself. A failed write or a
        // bad number is not blamed on the input.
        if (IsPictureError(failure)) text = pixoran::PathForMessage(options->input) + ": " + text;
        std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
        // The hint is a second line after the error, never in place of it, and does not change the
        // status.
        if (const std::string hint = PixelSizeHint(*options, failure); !hint.empty())
            std::fprintf(stderr, "%s: %s\n", kProgram, hint.c_str());
        return 1;
    }
}
