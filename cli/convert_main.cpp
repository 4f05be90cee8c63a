// pixoran-convert: the batch converter. It reads, thresholds and exports with
// the same code as the window, so its CIF file is byte-identical to what the
// window saves for the same picture and settings. Beside CIF it writes GDSII
// and OASIS, with nanometre pixels, a chosen layer, cell and placement.
//
// The picture streams: its rows are thresholded (or dithered) as the reader
// delivers them and go straight to the export run, so box mode and merged
// rectangles hold a few rows whatever the picture's size, and polygon mode and
// merged outlines only the mask. Grey-level and colour layers keep one byte a
// pixel (the tone of each pixel) so that every layer comes from the one
// reading, plus the one mask of polygons and outlines. Only a --preview,
// itself a picture of the picture's size, takes the window's way through the
// whole picture and its preview raster.
#include <unistd.h>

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

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/imaging/cell_stage.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_rows.h"
#include "pixoran/imaging/picture_writer.h"
#include "pixoran/imaging/threshold.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"

namespace {

constexpr const char* kProgram = "pixoran-convert";

constexpr const char* kHelp =
    "Usage: pixoran-convert [OPTIONS] INPUT OUTPUT.cif|.gds|.oas\n"
    "Convert a picture (GIF, PNG, JPEG, BMP, TIFF, ICO) into mask geometry: a CIF,\n"
    "GDSII or OASIS file.\n"
    "\n"
    "Every pixel whose brightness ((red + green + blue) / 3) is at most the\n"
    "threshold becomes black, and every black pixel is covered by geometry on\n"
    "one layer (CIF: L1, 1 CIF unit = 0.01 micron; GDSII and OASIS: 1/0, 1 nm\n"
    "database units). The picture is read row by row: box mode holds a few rows\n"
    "whatever its size, polygon mode one byte per pixel; --levels and\n"
    "--colour-layers keep one byte per pixel more, from which each layer is\n"
    "made in turn.\n"
    "\n"
    "Options:\n"
    "  --threshold N      brightness threshold, 0..255 (default 127)\n"
    "  --invert           black where the brightness is above the threshold\n"
    "  --pixel-size TEXT  edge of one pixel in micrometres (default \"10\");\n"
    "                     an integer text, clamped to 1..10000\n"
    "  --pixel-nm N|X,Y   edge of one pixel in whole nanometres instead, square or\n"
    "                     X by Y (CIF: multiples of 10 nm)\n"
    "  --max-nodes TEXT   largest number of nodes of one polygon (default \"200\");\n"
    "                     an integer text, clamped to 200..30000 (GDSII: 8191, so\n"
    "                     that no polygon exceeds 8190 points)\n"
    "  --polygons         write traced polygons instead of one box per row run\n"
    "  --outlines         write one polygon per group of edge-connected black\n"
    "                     pixels, holes joined to it by zero-width cuts; a group\n"
    "                     over --max-nodes vertices (GDSII: 8190) is cut into\n"
    "                     pieces along horizontal grid lines\n"
    "  --rectangles       write one box per row run merged with the identical\n"
    "                     runs (same first and last column) of the rows below\n"
    "                     (--polygons, --outlines and --rectangles exclude each\n"
    "                     other)\n"
    "  --dither METHOD    bayer2, bayer4, bayer8, bayer16 or floyd-steinberg: black\n"
    "                     pixels whose density follows the brightness, shifted\n"
    "                     by the threshold (127 leaves it as it is)\n"
    "  --levels N         N grey bands (2..256) of (red + green + blue) / 3: band\n"
    "                     b = brightness x N / 256; layer k holds band k - 1, the\n"
    "                     brightest band is background (--invert: bands of\n"
    "                     255 - brightness). The threshold does not apply\n"
    "  --cumulative       with --levels: layer k holds every band below k\n"
    "  --layer-per-level  with --levels, GDSII and OASIS: level k on layer N + k - 1\n"
    "                     of --layer N/D instead of datatype D + k - 1\n"
    "  --colour-layers LIST\n"
    "                     \"#RRGGBB=LAYER,...\": every pixel goes to the layer of\n"
    "                     the nearest listed colour (a tie to the one listed\n"
    "                     first); LAYER is a CIF layer name such as L2, or N/D\n"
    "                     for GDSII and OASIS, or none for background\n"
    "                     (--dither, --levels and --colour-layers exclude each\n"
    "                     other)\n"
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
    "Exit status: 0 on success, 1 when the conversion fails, 2 on a usage error.\n";

struct Options {
    std::string input;
    std::string output;
    std::string preview;
    std::string pixelSizeText = "10";
    std::string maxNodesText = "200";
    int32_t threshold = 127;
    bool invert = false;
    bool polygons = false;
    pixoran::ExportGeometry geometry = pixoran::ExportGeometry::Boxes;
    std::string geometryOption;  // the option that chose it, for the usage error
    bool quiet = false;
    bool pixelSizeGiven = false;
    std::optional<std::string> formatText;
    std::optional<std::string> pixelNmText;
    std::optional<std::string> layerText;
    std::optional<std::string> cellText;
    std::optional<std::string> anchorText;
    std::optional<std::string> offsetText;
    pixoran::LayoutSettings layout;
    // The mask mode: the option that chose it ("" for the threshold) and its
    // parameters; threshold and invert come from the settings.
    std::string modeOption;
    pixoran::MaskMode mode;
    bool thresholdGiven = false;
    bool cumulative = false;
    bool layerPerLevel = false;
    std::optional<std::string> colourText;
};

struct UsageError {
    std::string message;
};

// The converter's stand-in for the window's controls.
class CommandLineControls final : public pixoran::SettingsControls {
  public:
    explicit CommandLineControls(Options& options) : options_(options) {}
    std::string PixelSizeText() const override { return options_.pixelSizeText; }
    void SetPixelSizeText(const std::string& text) override { options_.pixelSizeText = text; }
    std::string MaxNodesText() const override { return options_.maxNodesText; }
    void SetMaxNodesText(const std::string& text) override { options_.maxNodesText = text; }
    int32_t ThresholdPosition() const override { return options_.threshold; }
    bool InvertChecked() const override { return options_.invert; }
    bool UsePolygonsChecked() const override { return options_.polygons; }

  private:
    Options& options_;
};

int32_t ParseThreshold(std::string_view text) {
    if (text.empty() || text.size() > 3)
        throw UsageError{"--threshold takes a number from 0 to 255"};
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw UsageError{"--threshold takes a number from 0 to 255"};
        value = value * 10 + (c - '0');
    }
    if (value > 255) throw UsageError{"--threshold takes a number from 0 to 255"};
    return value;
}

// Whole decimal numbers for the layout options: an optional "-" (when
// `allowSign`), then digits, within [low, high].
std::optional<int64_t> ParseWhole(std::string_view text, int64_t low, int64_t high,
                                  bool allowSign) {
    bool negative = false;
    if (allowSign && !text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 12) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// "A" or "A<separator>B"; B is A when `allowSingle` and there is none.
std::optional<std::pair<int64_t, int64_t>> ParsePair(std::string_view text, char separator,
                                                     int64_t low, int64_t high, bool allowSign,
                                                     bool allowSingle, int64_t singleSecond) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        if (!allowSingle) return std::nullopt;
        const auto a = ParseWhole(text, low, high, allowSign);
        if (!a) return std::nullopt;
        return std::make_pair(*a, singleSecond == -1 ? *a : singleSecond);
    }
    const auto a = ParseWhole(text.substr(0, at), low, high, allowSign);
    const auto b = ParseWhole(text.substr(at + 1), low, high, allowSign);
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}

// One CIF layer name or one GDSII/OASIS layer and datatype, as --layer or a
// colour's LAYER gives it.
pixoran::LayoutLayer ParseLayer(const std::string& text, bool cif, const std::string& what) {
    pixoran::LayoutLayer layer;
    if (cif) {
        if (!pixoran::IsValidCifLayerName(text))
            throw UsageError{what +
                             " for CIF takes a layer name of 1 to 4 capital letters and "
                             "digits, such as L1 (N/D numbers are for GDSII and OASIS)"};
        layer.cifName = text;
    } else {
        const auto numbers = ParsePair(text, '/', 0, pixoran::kMaxLayerNumber, false, true, 0);
        if (!numbers)
            throw UsageError{what + " takes N or N/D, layer and datatype from 0 to 32767"};
        layer.layer = static_cast<int32_t>(numbers->first);
        layer.datatype = static_cast<int32_t>(numbers->second);
    }
    return layer;
}

// The one layer of the threshold and the dithers.
void ResolveOneLayer(Options& options) {
    const bool cif = options.layout.format == pixoran::LayoutFormat::Cif;
    pixoran::LayoutLayer layer;
    if (options.layerText) layer = ParseLayer(*options.layerText, cif, "--layer");
    options.layout.layers = {layer};
}

// The layers of N grey levels, one per level but the brightest: CIF names
// L1, L2, ... or the names --layer lists; GDSII and OASIS the datatypes
// D, D + 1, ... of --layer N/D, or with --layer-per-level the layers N,
// N + 1, ...
void ResolveLevelLayers(Options& options) {
    const bool cif = options.layout.format == pixoran::LayoutFormat::Cif;
    const int32_t count = options.mode.levels - 1;
    std::vector<pixoran::LayoutLayer> layers;
    if (cif) {
        if (options.layerPerLevel)
            throw UsageError{
                "--layer-per-level is for GDSII and OASIS; CIF names each level's "
                "layer (--layer L1,L2,...)"};
        if (options.layerText) {
            std::string_view rest = *options.layerText;
            while (true) {
                const size_t comma = rest.find(',');
                layers.push_back(ParseLayer(std::string(rest.substr(0, comma)), true, "--layer"));
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            if (static_cast<int32_t>(layers.size()) != count)
                throw UsageError{"--levels " + std::to_string(options.mode.levels) + " writes " +
                                 std::to_string(count) + " layers, but --layer names " +
                                 std::to_string(layers.size())};
        } else {
            layers = pixoran::LevelLayers(pixoran::LayoutFormat::Cif, {}, count, false);
        }
    } else {
        pixoran::LayoutLayer first;
        if (options.layerText) first = ParseLayer(*options.layerText, false, "--layer");
        const int32_t base = options.layerPerLevel ? first.layer : first.datatype;
        if (base + count - 1 > pixoran::kMaxLayerNumber)
            throw UsageError{std::string("--levels ") + std::to_string(options.mode.levels) +
                             " from " + (options.layerPerLevel ? "layer " : "datatype ") +
                             std::to_string(base) + " would pass " +
                             std::to_string(pixoran::kMaxLayerNumber)};
        layers = pixoran::LevelLayers(options.layout.format, first, count, options.layerPerLevel);
    }
    options.layout.layers = std::move(layers);
}

// "#RRGGBB=LAYER,...": the colours in their order, each with its layer;
// layers numbered 1, 2, ... in the order they are first named, so that two
// colours naming one layer share it.
void ResolveColourLayers(Options& options) {
    const bool cif = options.layout.format == pixoran::LayoutFormat::Cif;
    if (options.layerText)
        throw UsageError{"--layer does not go with --colour-layers, whose list names the layers"};
    const std::string usage =
        "--colour-layers takes \"#RRGGBB=LAYER,...\": colours of six hexadecimal digits, "
        "each with a layer or none";
    std::vector<pixoran::LayoutLayer> layers;
    std::vector<std::string> names;
    std::vector<pixoran::ModeColour> colours;
    std::string_view rest = *options.colourText;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        const size_t eq = entry.find('=');
        if (eq != 7 || entry[0] != '#')
            throw UsageError{usage + ", not '" + std::string(entry) + "'"};
        uint32_t rgb = 0;
        for (size_t i = 1; i < 7; ++i) {
            const char c = entry[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                throw UsageError{usage + ", not '" + std::string(entry) + "'"};
            rgb = rgb << 4 | static_cast<uint32_t>(digit);
        }
        const std::string name(entry.substr(eq + 1));
        pixoran::ModeColour colour;
        colour.red = static_cast<uint8_t>(rgb >> 16);
        colour.green = static_cast<uint8_t>(rgb >> 8);
        colour.blue = static_cast<uint8_t>(rgb);
        if (name != "none") {
            const pixoran::LayoutLayer layer = ParseLayer(name, cif, "a layer of --colour-layers");
            // GDSII and OASIS layers are the same when their numbers are.
            const std::string key =
                cif ? layer.cifName
                    : std::to_string(layer.layer) + "/" + std::to_string(layer.datatype);
            size_t index = 0;
            while (index < names.size() && names[index] != key) ++index;
            if (index == names.size()) {
                names.push_back(key);
                layers.push_back(layer);
            }
            colour.layer = static_cast<int32_t>(index + 1);
        }
        colours.push_back(colour);
        if (colours.size() > static_cast<size_t>(pixoran::kMaxModeColours))
            throw UsageError{"--colour-layers takes at most 256 colours"};
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (layers.empty()) throw UsageError{"--colour-layers names no layer: every colour is none"};
    options.mode.colours = std::move(colours);
    options.layout.layers = std::move(layers);
}

// The layout options, checked once the output's format is known. Every
// problem is a usage error, raised before anything is read or written.
void ResolveLayout(Options& options) {
    using pixoran::LayoutFormat;
    pixoran::LayoutSettings& layout = options.layout;

    const std::optional<LayoutFormat> byName = pixoran::FormatFromFileName(options.output);
    if (options.formatText) {
        const std::string& f = *options.formatText;
        LayoutFormat format;
        if (f == "cif" || f == "CIF")
            format = LayoutFormat::Cif;
        else if (f == "gds" || f == "GDS" || f == "gdsii" || f == "GDSII")
            format = LayoutFormat::Gdsii;
        else if (f == "oasis" || f == "OASIS" || f == "oas")
            format = LayoutFormat::Oasis;
        else
            throw UsageError{"--format takes cif, gds or oasis, not '" + f + "'"};
        if (byName && *byName != format)
            throw UsageError{"--format " + f + " does not match the extension of '" +
                             options.output + "'"};
        layout.format = format;
    } else if (byName) {
        layout.format = *byName;
    } else {
        throw UsageError{"cannot tell the format of '" + options.output +
                         "' from its extension: name it " + pixoran::kLayoutExtensionList +
                         ", or give --format cif|gds|oasis"};
    }

    if (options.pixelNmText) {
        if (options.pixelSizeGiven)
            throw UsageError{
                "give --pixel-size (micrometres) or --pixel-nm (nanometres), not both"};
        const auto size = ParsePair(*options.pixelNmText, ',', 1, 2147483647, false, true, -1);
        if (!size)
            throw UsageError{"--pixel-nm takes whole nanometres from 1 to 2147483647, as N or X,Y"};
        layout.pixelNmX = size->first;
        layout.pixelNmY = size->second;
    }

    if (options.mode.kind == pixoran::MaskModeKind::GreyLevels) {
        ResolveLevelLayers(options);
    } else if (options.mode.kind == pixoran::MaskModeKind::ColourLayers) {
        ResolveColourLayers(options);
    } else {
        ResolveOneLayer(options);
    }

    if (options.cellText) {
        if (!pixoran::IsValidCellName(*options.cellText))
            throw UsageError{"--cell takes 1 to 32 letters, digits, _, ? and $"};
        layout.cellName = *options.cellText;
    } else {
        layout.cellName = pixoran::CellNameFromFileName(options.input);
    }

    if (options.anchorText) {
        using pixoran::Anchor;
        static const std::pair<const char*, Anchor> kAnchors[] = {
            {"bottom-left", Anchor::BottomLeft},
            {"bottom", Anchor::Bottom},
            {"bottom-right", Anchor::BottomRight},
            {"left", Anchor::Left},
            {"center", Anchor::Center},
            {"centre", Anchor::Center},
            {"right", Anchor::Right},
            {"top-left", Anchor::TopLeft},
            {"top", Anchor::Top},
            {"top-right", Anchor::TopRight}};
        bool found = false;
        for (const auto& [name, anchor] : kAnchors) {
            if (*options.anchorText != name) continue;
            layout.anchor = anchor;
            found = true;
        }
        if (!found)
            throw UsageError{
                "--anchor takes bottom-left, bottom, bottom-right, left, center, "
                "right, top-left, top or top-right"};
    }

    if (options.offsetText) {
        const auto offset =
            ParsePair(*options.offsetText, ',', -2147483648LL, 2147483647, true, false, 0);
        if (!offset) throw UsageError{"--offset-nm takes X,Y, two whole numbers of nanometres"};
        layout.offsetNmX = offset->first;
        layout.offsetNmY = offset->second;
    }

    if (const std::string problem = pixoran::LayoutSettingsProblem(layout); !problem.empty())
        throw UsageError{problem};
}

// PIXORAN_MEMORY_LIMIT: digits with an optional K, M or G. Lets a machine
// with plenty of memory show how the converter fails on one without it.
void ApplyMemoryLimit() {
    const char* text = std::getenv("PIXORAN_MEMORY_LIMIT");
    if (text == nullptr || *text == '\0') return;
    const std::string_view value(text);
    constexpr std::string_view kMessage =
        "PIXORAN_MEMORY_LIMIT takes a size in bytes, such as 1000000 or 512M";
    size_t digits = 0;
    uint64_t bytes = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
        if (bytes > (uint64_t{1} << 50)) throw UsageError{std::string(kMessage)};
        bytes = bytes * 10 + static_cast<uint64_t>(value[digits++] - '0');
    }
    const std::string_view suffix = value.substr(digits);
    int shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (!suffix.empty())
        throw UsageError{std::string(kMessage)};
    if (digits == 0 || bytes == 0) throw UsageError{std::string(kMessage)};
    pixoran::SetAllocationLimit(static_cast<size_t>(bytes << shift));
}

// The options that only go with some modes.
void CheckModeOptions(const Options& options) {
    const pixoran::MaskModeKind kind = options.mode.kind;
    const bool levels = kind == pixoran::MaskModeKind::GreyLevels;
    if (options.cumulative && !levels) throw UsageError{"--cumulative goes with --levels only"};
    if (options.layerPerLevel && !levels)
        throw UsageError{"--layer-per-level goes with --levels only"};
    if (options.thresholdGiven && (levels || kind == pixoran::MaskModeKind::ColourLayers))
        throw UsageError{"--threshold does not apply to " + options.modeOption +
                         ", which takes the brightness or colour as it is"};
    if (options.invert && kind == pixoran::MaskModeKind::ColourLayers)
        throw UsageError{"--invert does not apply to --colour-layers"};
}

// Returns std::nullopt when --help or --version was handled.
std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        auto takeValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc) throw UsageError{"option " + name + " needs a value"};
            return argv[++i];
        };
        auto noValue = [&] {
            if (value) throw UsageError{"option " + name + " takes no value"};
        };
        auto chooseGeometry = [&](pixoran::ExportGeometry geometry) {
            noValue();
            if (!options.geometryOption.empty() && options.geometryOption != name)
                throw UsageError{options.geometryOption + " and " + name + " exclude each other"};
            options.geometryOption = name;
            options.geometry = geometry;
        };
        // --dither, --levels and --colour-layers each choose the mode.
        auto chooseMode = [&] {
            if (!options.modeOption.empty())
                throw UsageError{options.modeOption + " and " + name + " exclude each other"};
            options.modeOption = name;
        };
        if (name == "--help" || name == "-h") {
            std::fputs(kHelp, stdout);
            return std::nullopt;
        } else if (name == "--version") {
            std::puts("pixoran-convert (Pixoran) 4.0");
            return std::nullopt;
        } else if (name == "--threshold") {
            options.threshold = ParseThreshold(takeValue());
            options.thresholdGiven = true;
        } else if (name == "--dither") {
            chooseMode();
            const std::string method = takeValue();
            if (method == "floyd-steinberg") {
                options.mode.kind = pixoran::MaskModeKind::FloydSteinberg;
            } else if (method == "bayer2" || method == "bayer4" || method == "bayer8" ||
                       method == "bayer16") {
                options.mode.kind = pixoran::MaskModeKind::Bayer;
                options.mode.bayerSize = std::stoi(method.substr(5));
            } else {
                throw UsageError{
                    "--dither takes bayer2, bayer4, bayer8, bayer16 or floyd-steinberg, not '" +
                    method + "'"};
            }
        } else if (name == "--levels") {
            chooseMode();
            const std::string text = takeValue();
            const auto levels = ParseWhole(text, 2, pixoran::kMaxGreyLevels, false);
            if (!levels)
                throw UsageError{"--levels takes a number of grey levels from 2 to 256, not '" +
                                 text + "'"};
            options.mode.kind = pixoran::MaskModeKind::GreyLevels;
            options.mode.levels = static_cast<int32_t>(*levels);
        } else if (name == "--colour-layers") {
            chooseMode();
            options.mode.kind = pixoran::MaskModeKind::ColourLayers;
            options.colourText = takeValue();
        } else if (name == "--cumulative") {
            noValue();
            options.cumulative = true;
        } else if (name == "--layer-per-level") {
            noValue();
            options.layerPerLevel = true;
        } else if (name == "--pixel-size") {
            options.pixelSizeText = takeValue();
            options.pixelSizeGiven = true;
        } else if (name == "--pixel-nm") {
            options.pixelNmText = takeValue();
        } else if (name == "--format") {
            options.formatText = takeValue();
        } else if (name == "--layer") {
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
            chooseGeometry(pixoran::ExportGeometry::Polygons);
            options.polygons = true;
        } else if (name == "--outlines") {
            chooseGeometry(pixoran::ExportGeometry::Outlines);
        } else if (name == "--rectangles") {
            chooseGeometry(pixoran::ExportGeometry::Rectangles);
        } else if (name == "--quiet" || name == "-q") {
            noValue();
            options.quiet = true;
        } else {
            throw UsageError{"unknown option " + name};
        }
    }
    if (positional.size() != 2) throw UsageError{"expected INPUT and OUTPUT"};
    options.input = positional[0];
    options.output = positional[1];
    CheckModeOptions(options);
    ResolveLayout(options);
    return options;
}

// A bar on stderr, redrawn at each progress update of the export.
class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { Clear(); }
    void Show(int32_t position) {
        if (!enabled_) return;
        constexpr int kWidth = 40;
        char line[kWidth + 32];
        const int filled = position * kWidth / 100;
        int n = std::snprintf(line, sizeof line, "\r[");
        for (int i = 0; i < kWidth; ++i) line[n++] = i < filled ? '#' : '.';
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "] %3d%%", position);
        std::fwrite(line, 1, static_cast<size_t>(n), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

  private:
    bool enabled_;
    bool shown_ = false;
};

// The settings as the window reads them; the node budget lowered to what the
// output format holds, with a notice.
pixoran::ConversionSettings ReadConverterSettings(Options& options) {
    CommandLineControls controls(options);
    pixoran::ConversionSettings settings;
    pixoran::ReadSettings(controls, settings);
    const int32_t budget = pixoran::NodeBudgetFor(options.layout.format, settings.MaxPolygonNodes);
    if (settings.UsePolygons && budget != settings.MaxPolygonNodes) {
        if (!options.quiet)
            std::fprintf(stderr,
                         "%s: %s holds at most %d points in a polygon: the node budget is "
                         "lowered from %d to %d\n",
                         kProgram, pixoran::FormatName(options.layout.format),
                         pixoran::MaxPolygonPoints(options.layout.format), settings.MaxPolygonNodes,
                         budget);
        settings.MaxPolygonNodes = budget;
    }
    const int32_t vertexLimit =
        pixoran::OutlineVertexLimit(options.layout.format, settings.MaxPolygonNodes);
    if (options.geometry == pixoran::ExportGeometry::Outlines &&
        vertexLimit != settings.MaxPolygonNodes && !options.quiet)
        std::fprintf(stderr,
                     "%s: %s holds at most %d points in a polygon: the vertex limit of the "
                     "outlines is lowered from %d to %d\n",
                     kProgram, pixoran::FormatName(options.layout.format), vertexLimit,
                     settings.MaxPolygonNodes, vertexLimit);
    return settings;
}

// The mode with the threshold and invert of the settings.
pixoran::MaskMode ModeOf(const Options& options, const pixoran::ConversionSettings& settings) {
    pixoran::MaskMode mode = options.mode;
    mode.threshold = settings.ThresholdLevel;
    mode.invert = settings.Invert;
    mode.cumulative = options.cumulative;
    return mode;
}

// Dithering and layers: the mode's kernels over the same rows, the same way
// as the threshold below.
void ConvertMode(Options& options, const pixoran::ProgressStep& progress, ProgressBar& bar) {
    if (options.preview.empty()) {
        std::unique_ptr<pixoran::PictureRows> rows = pixoran::OpenPictureRows(options.input);
        const pixoran::ConversionSettings settings = ReadConverterSettings(options);
        const pixoran::MaskMode mode = ModeOf(options, settings);
        if (pixoran::IsSingleMask(mode)) {
            pixoran::PictureCellRows cells(std::move(rows),
                                           std::make_unique<pixoran::ModeCellStage>(mode));
            bar.Show(0);
            pixoran::ExportLayout(cells, settings, options.geometry, options.layout, options.output,
                                  progress);
        } else {
            pixoran::PictureToneRows tones(std::move(rows), mode);
            bar.Show(0);
            pixoran::ExportLayers(tones, pixoran::ModeLayers(mode), settings, options.geometry,
                                  options.layout, options.output, progress);
        }
        return;
    }
    // As the window does: the preview from the loaded picture, then the
    // export; a single mask from the preview itself (turned in place), layers
    // from the picture's tones.
    pixoran::PreviewRaster raster = pixoran::LoadPicture(options.input);
    const pixoran::ConversionSettings settings = ReadConverterSettings(options);
    const pixoran::MaskMode mode = ModeOf(options, settings);
    if (pixoran::IsSingleMask(mode)) {
        pixoran::ModePreview(raster, mode, raster);
        pixoran::WritePicture(raster, options.preview);
        bar.Show(0);
        pixoran::ExportLayout(raster, settings, options.geometry, options.layout, options.output,
                              progress);
    } else {
        pixoran::PreviewRaster preview;
        pixoran::ModePreview(raster, mode, preview);
        pixoran::WritePicture(preview, options.preview);
        preview = pixoran::PreviewRaster();
        pixoran::RasterToneRows tones(raster, mode);
        bar.Show(0);
        pixoran::ExportLayers(tones, pixoran::ModeLayers(mode), settings, options.geometry,
                              options.layout, options.output, progress);
    }
}

int Convert(Options& options) {
    ProgressBar bar(!options.quiet && ::isatty(STDERR_FILENO));
    const pixoran::ProgressStep progress = [&](int32_t position) { bar.Show(position); };
    if (options.mode.kind != pixoran::MaskModeKind::Threshold) {
        ConvertMode(options, progress, bar);
    } else if (options.preview.empty()) {
        // The picture's header first (its errors come before those of the
        // settings, as in the window), then the settings, then the rows
        // straight through the threshold into the export.
        std::unique_ptr<pixoran::PictureRows> rows = pixoran::OpenPictureRows(options.input);
        const pixoran::ConversionSettings settings = ReadConverterSettings(options);
        pixoran::PictureCellRows cells(
            std::move(rows),
            std::make_unique<pixoran::ThresholdStage>(settings.ThresholdLevel, settings.Invert));
        bar.Show(0);
        pixoran::ExportLayout(cells, settings, options.geometry, options.layout, options.output,
                              progress);
    } else {
        // As the window does: load the picture, read the settings, threshold,
        // write the preview, export. The picture is thresholded in place; the
        // converter needs no copy of it.
        pixoran::PreviewRaster raster = pixoran::LoadPicture(options.input);
        const pixoran::ConversionSettings settings = ReadConverterSettings(options);
        pixoran::ThresholdInPlace(raster, settings.ThresholdLevel, settings.Invert);
        pixoran::WritePicture(raster, options.preview);
        bar.Show(0);
        pixoran::ExportLayout(raster, settings, options.geometry, options.layout, options.output,
                              progress);
    }
    bar.Clear();
    if (!options.quiet) std::printf("Wrote %s\n", options.output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options;
    try {
        options = ParseArguments(argc, argv);
        if (options) ApplyMemoryLimit();
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     error.message.c_str(), kProgram);
        return 2;
    }
    if (!options) return 0;
    try {
        return Convert(*options);
    } catch (...) {
        const std::string text =
            pixoran::ErrorBoxText(pixoran::CurrentExceptionText(std::current_exception()));
        std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
        return 1;
    }
}
