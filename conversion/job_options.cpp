/*
 * Turns option texts into checked settings, and the settings into a conversion job or a bare mask
 * mode, throwing UsageError for a value or combination it refuses. The Choose functions may run in
 * whatever order the options arrive: they record into one shared JobOptions and parse what can be
 * judged without the other options. Rules between options wait for CheckModeOptions, and what
 * depends on the layout format waits for ResolveLayout, which fills the layout and the band doses.
 * The order is therefore choosing, CheckModeOptions, ResolveLayout, then JobOf, because the dose
 * code in ResolveLayout relies on a dose source having been checked. MaskModeOf is the shorter way
 * for a caller that wants the mode without a file.
 */
#include "pixoran/conversion/job_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_settings.h"

namespace pixoran {

namespace {

// Whole decimal numbers for the layout options: an optional "-" (when
// `allowSign`), then digits, within [low, high].
std::optional<int64_t> ParseWhole(std::string_view text, int64_t low, int64_t high,
                                  bool allowSign) {
    // The sign is taken off before the length test, so it does not count towards the 12
    // characters.
    bool negative = false;
    if (allowSign && !text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Twelve digits reach 999999999999 at most, which an int64_t holds, so the loop below cannot
    // overflow. Leading zeros count too: thirteen characters are refused whatever their value.
    if (text.empty() || text.size() > 12) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    // The range is tested after the sign is applied, so `low` and `high` bound the signed value;
    // "-0" simply becomes 0.
    if (value < low || value > high) return std::nullopt;
    return value;
}

// "A" or "A<separator>B"; B is A when `allowSingle` and there is none.
std::optional<std::pair<int64_t, int64_t>> ParsePair(std::string_view text, char separator,
                                                     int64_t low, int64_t high, bool allowSign,
                                                     bool allowSingle, int64_t singleSecond) {
    // The first separator alone splits the text. A second one lands in B, where ParseWhole refuses
    // it as a non-digit, so "1,2,3" gives nothing.
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        if (!allowSingle) return std::nullopt;
        const auto a = ParseWhole(text, low, high, allowSign);
        if (!a) return std::nullopt;
        // A `singleSecond` of -1 means that the one number is repeated; another value becomes B
        // itself. So --pixel-nm 500 gives 500 and 500, while --layer 7 gives 7 and 0.
        return std::make_pair(*a, singleSecond == -1 ? *a : singleSecond);
    }
    const auto a = ParseWhole(text.substr(0, at), low, high, allowSign);
    const auto b = ParseWhole(text.substr(at + 1), low, high, allowSign);
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}

// One CIF layer name or one GDSII/OASIS layer and datatype, as --layer or a
// colour's LAYER gives it.
LayoutLayer ParseLayer(const std::string& text, bool cif, const std::string& what) {
    LayoutLayer layer;
    if (cif) {
        if (!IsValidCifLayerName(text))
            throw UsageError{what +
                             " for CIF takes a layer name of 1 to 4 capital letters and "
                             "digits, such as L1 (N/D numbers are for GDSII and OASIS)"};
        layer.cifName = text;
    } else {
        // The final 0 is the datatype of a layer written without one, so "7" and "7/0" give the
        // same LayoutLayer.
        const auto numbers = ParsePair(text, '/', 0, kMaxLayerNumber, false, true, 0);
        if (!numbers)
            throw UsageError{what + " takes N or N/D, layer and datatype from 0 to 32767"};
        // Both casts keep the value, because ParsePair has already held the numbers to
        // 0..kMaxLayerNumber.
        layer.layer = static_cast<int32_t>(numbers->first);
        layer.datatype = static_cast<int32_t>(numbers->second);
    }
    return layer;
}

// The one layer of the threshold and the dithers.
void ResolveOneLayer(JobOptions& options) {
    const bool cif = options.layout.format == LayoutFormat::Cif;
    LayoutLayer layer;
    // Without --layer the layer stays as LayoutLayer constructs it, whatever the format.
    if (options.layerText) layer = ParseLayer(*options.layerText, cif, "--layer");
    // The list is replaced, not appended to, so resolving the same options again still leaves one
    // layer.
    options.layout.layers = {layer};
}

// The option that chose grey levels with its value, for messages:
// "--levels 4", "--levels-at 64,128".
std::string LevelsOption(const JobOptions& options) {
    return options.modeOption + " " + options.modeText;
}

// The most a dose may be: its datatype, 1000 × dose, is at most 32767.
constexpr double kMostDose = kMaxLayerNumber / 1000.0;

// --doses D1,D2,...: decimal numbers 0..32.767, one per written band.
std::vector<double> ParseDoses(const JobOptions& options) {
    std::vector<double> doses;
    const std::string& text = *options.dosesText;
    std::string_view rest = text;
    while (true) {
        const size_t comma = rest.find(',');
        // For the last item `comma` is npos, and substr(0, npos) takes all that is left.
        const std::string_view item = rest.substr(0, comma);
        double dose = 0;
        const char* end = item.data() + item.size();
        // from_chars reads a decimal point whatever the locale, and the fixed format takes no
        // exponent. It stops at the first character it cannot use, hence the comparison of `ptr`
        // with `end` below.
        const auto [ptr, ec] = std::from_chars(item.data(), end, dose, std::chars_format::fixed);
        // The character test keeps out what from_chars would accept by itself: a minus sign, "inf"
        // and "nan". An empty item, as in "1,,2" or after a trailing comma, is refused as well.
        // The upper limit is inclusive, so 32.767 passes.
        if (item.empty() || item.find_first_not_of("0123456789.") != std::string_view::npos ||
            ec != std::errc{} || ptr != end || dose > kMostDose)
            throw UsageError{
                "--doses takes one dose per band, decimal numbers from 0 to 32.767, "
                "comma separated, not '" +
                text + "'"};
        doses.push_back(dose);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // The count comes from the mode, so the mode must be chosen before the doses are parsed:
    // --levels 4 writes 3 bands, the brightest being left out, and needs 3 doses.
    const int32_t count = ModeLayerCount(options.mode);
    if (static_cast<int32_t>(doses.size()) != count)
        throw UsageError{LevelsOption(options) + " writes " + std::to_string(count) +
                         " bands, but --doses gives " + std::to_string(doses.size())};
    return doses;
}

// Each written band's dose: as --doses gives it, or the curve's at the band's
// mean brightness (lowest + highest) / 2.
std::vector<double> BandDoses(const JobOptions& options) {
    // Without --doses the curve is dereferenced below with no test of its own. CheckModeOptions
    // must have run first, since it refuses dose datatypes that have neither source.
    if (options.dosesText) return ParseDoses(options);
    std::vector<double> doses;
    // The mode takes its invert from the options only in the job.
    MaskMode mode = options.mode;
    // The change stays in the local copy; options.mode keeps its own value, and JobOf sets the
    // job's invert separately.
    mode.invert = options.invert;
    for (int32_t band = 0; band < ModeLayerCount(mode); ++band) {
        const BrightnessRange range = GreyBandBrightness(mode, band);
        // Dividing by 2.0 keeps the half: a band from 64 to 127 is read at 95.5, not at 95.
        doses.push_back(options.curve->At((range.lowest + range.highest) / 2.0));
    }
    return doses;
}

// --dose-datatypes: each band on datatype round(1000 × dose) of layer N of
// --layer N; bands of one dose share their layer and datatype.
void ResolveDoseLayers(JobOptions& options) {
    if (options.layout.format == LayoutFormat::Cif)
        throw UsageError{"--dose-datatypes is for GDSII and OASIS; CIF has no datatypes"};
    LayoutLayer first;
    if (options.layerText) {
        // A datatype given here would be overwritten by the one made from the dose, so N/D is
        // refused instead of losing its D silently.
        if (options.layerText->find('/') != std::string::npos)
            throw UsageError{"--dose-datatypes chooses the datatypes: --layer takes N alone"};
        first = ParseLayer(*options.layerText, false, "--layer");
    }
    // The doses are kept beside the layers, in the same band order, because JobOf hands them on
    // for the dose table.
    options.bandDoses = BandDoses(options);
    std::vector<LayoutLayer> layers;
    for (const double dose : options.bandDoses) {
        LayoutLayer layer = first;
        // Rounding matters because a decimal dose is seldom exact in binary: 1000 * 1.005 comes
        // out just under 1005, and a plain cast would give datatype 1004. Doses closer than a
        // thousandth can end on the same datatype.
        layer.datatype = static_cast<int32_t>(std::lround(1000 * dose));
        layers.push_back(layer);
    }
    options.layout.layers = std::move(layers);
}

// The layers of N grey levels, one per level but the brightest: CIF names
// L1, L2, ... or the names --layer lists; GDSII and OASIS the datatypes
// D, D + 1, ... of --layer N/D, or with --layer-per-level the layers N,
// N + 1, ...
void ResolveLevelLayers(JobOptions& options) {
    // Dose datatypes replace the whole numbering below, including its count and overflow checks;
    // the levels then differ by datatype according to dose, not by position.
    if (options.doseDatatypes) return ResolveDoseLayers(options);
    const bool cif = options.layout.format == LayoutFormat::Cif;
    const int32_t count = ModeLayerCount(options.mode);
    std::vector<LayoutLayer> layers;
    if (cif) {
        if (options.layerPerLevel)
            throw UsageError{
                "--layer-per-level is for GDSII and OASIS; CIF names each level's "
                "layer (--layer L1,L2,...)"};
        if (options.layerText) {
            std::string_view rest = *options.layerText;
            while (true) {
                const size_t comma = rest.find(',');
                // A list entry is a CIF name here, so an N/D pair is refused with ParseLayer's
                // message for CIF.
                layers.push_back(ParseLayer(std::string(rest.substr(0, comma)), true, "--layer"));
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            // The names must match the bands exactly. A single name is not spread over several
            // levels, because each band takes the layer at its own position.
            if (static_cast<int32_t>(layers.size()) != count)
                throw UsageError{LevelsOption(options) + " writes " + std::to_string(count) +
                                 " layers, but --layer names " + std::to_string(layers.size())};
        } else {
            layers = LevelLayers(LayoutFormat::Cif, {}, count, false);
        }
    } else {
        LayoutLayer first;
        if (options.layerText) first = ParseLayer(*options.layerText, false, "--layer");
        // `base` is whichever number steps from level to level; the other one stays as --layer
        // gave it.
        const int32_t base = options.layerPerLevel ? first.layer : first.datatype;
        // The last band takes base + count - 1. Three bands from datatype 32764 end at 32766 and
        // pass; from 32766 they would need 32768 and are refused before any layer is made.
        if (base + count - 1 > kMaxLayerNumber)
            throw UsageError{LevelsOption(options) + " from " +
                             (options.layerPerLevel ? "layer " : "datatype ") +
                             std::to_string(base) + " would pass " +
                             std::to_string(kMaxLayerNumber)};
        layers = LevelLayers(options.layout.format, first, count, options.layerPerLevel);
    }
    options.layout.layers = std::move(layers);
}

// "#RRGGBB=LAYER,...": the colours in their order, each with its layer;
// layers numbered 1, 2, ... in the order they are first named, so that two
// colours naming one layer share it.
void ResolveColourLayers(JobOptions& options) {
    const bool cif = options.layout.format == LayoutFormat::Cif;
    if (options.layerText)
        throw UsageError{"--layer does not go with --colour-layers, whose list names the layers"};
    const std::string usage =
        "--colour-layers takes \"#RRGGBB=LAYER,...\": colours of six hexadecimal digits, "
        "each with a layer or none";
    // `layers` and `names` grow together: names[i] is the comparison key of layers[i], and a
    // colour refers to that pair as i + 1.
    std::vector<LayoutLayer> layers;
    std::vector<std::string> names;
    std::vector<ModeColour> colours;
    std::string_view rest = *options.colourText;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        const size_t eq = entry.find('=');
        // This one test also covers a missing '=', since npos is not 7. Passing it means that the
        // entry has at least eight characters, so entry[0] and the six digits read below are
        // within it.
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
            // Each digit pushes the earlier ones up four bits: #FF8000 ends as 0xFF8000, which the
            // casts below cut into red 255, green 128 and blue 0.
            rgb = rgb << 4 | static_cast<uint32_t>(digit);
        }
        const std::string name(entry.substr(eq + 1));
        ModeColour colour;
        colour.red = static_cast<uint8_t>(rgb >> 16);
        colour.green = static_cast<uint8_t>(rgb >> 8);
        colour.blue = static_cast<uint8_t>(rgb);
        // A colour marked none still joins the list of colours, but it adds no layer and keeps the
        // layer number that ModeColour starts with.
        if (name != "none") {
            const LayoutLayer layer = ParseLayer(name, cif, "a layer of --colour-layers");
            // GDSII and OASIS layers are the same when their numbers are.
            const std::string key =
                cif ? layer.cifName
                    : std::to_string(layer.layer) + "/" + std::to_string(layer.datatype);
            // The search compares resolved layers, not the typed texts. For GDSII,
            // "#FF0000=5,#00FF00=7,#0000FF=5/0" gives the keys 5/0, 7/0 and 5/0, so the colours
            // get layers 1, 2 and 1 and the layout gets two layers.
            size_t index = 0;
            while (index < names.size() && names[index] != key) ++index;
            if (index == names.size()) {
                names.push_back(key);
                layers.push_back(layer);
            }
            colour.layer = static_cast<int32_t>(index + 1);
        }
        colours.push_back(colour);
        // The test follows the push, so a list of exactly kMaxModeColours entries passes and the
        // next one is refused. Entries marked none count as well.
        if (colours.size() > static_cast<size_t>(kMaxModeColours))
            throw UsageError{"--colour-layers takes at most 256 colours"};
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (layers.empty()) throw UsageError{"--colour-layers names no layer: every colour is none"};
    // Both results are stored at the very end, so a throw above leaves the mode's colours and the
    // layout's layers as they were. MaskModeOf depends on this when it tries the list a second
    // time.
    options.mode.colours = std::move(colours);
    options.layout.layers = std::move(layers);
}

// "A and B exclude each other", the two named in the order --help lists
// them, whichever was given first: the converter and the module, whose
// keywords have no order, say the same.
[[noreturn]] void ThrowExclusion(std::string a, std::string b,
                                 std::initializer_list<std::string_view> order) {
    const auto rank = [&](const std::string& name) {
        // The rank is the position in `order`; a name that is not listed ranks after all that are.
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    if (rank(b) < rank(a)) std::swap(a, b);
    throw UsageError{a + " and " + b + " exclude each other"};
}

// --dither, --levels and --colour-layers each choose the mode.
void ChooseMode(JobOptions& options, const std::string& name) {
    // Even the same option given twice is refused here, unlike the geometries, where repeating one
    // is allowed.
    if (!options.modeOption.empty())
        ThrowExclusion(options.modeOption, name,
                       {"--dither", "--levels", "--levels-at", "--colour-layers"});
    options.modeOption = name;
}

}  // namespace

int32_t ParseThreshold(std::string_view text) {
    // Three digits are at most 999, so the sum cannot overflow. Leading zeros count towards the
    // length: "007" is 7, but "0127" is refused.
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

uint32_t ParseBackground(std::string_view text) {
    // Black and white read the same in either byte order, so they need none of the reordering done
    // at the end. The names match in lower case only.
    if (text == "black") return 0;
    if (text == "white") return 0xFFFFFF;
    uint32_t rgb = 0;
    // The size and the '#' are settled first, so the loop reads text[1] to text[6] only when they
    // exist.
    bool valid = text.size() == 7 && text[0] == '#';
    for (size_t i = 1; valid && i < 7; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        valid = digit >= 0;
        // A bad digit puts -1 into `rgb`, which does no harm: `valid` is false by then, the loop
        // ends and the value is dropped with the throw below. For good input, #FF8000 is gathered
        // as 0xFF8000 and returned as 0x0080FF.
        rgb = rgb << 4 | static_cast<uint32_t>(digit);
    }
    if (!valid)
        throw UsageError{"--background takes black, white or #RRGGBB, not '" + std::string(text) +
                         "'"};
    // #RRGGBB reads red first; Rgb keeps red in the low byte.
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

void ChooseDither(JobOptions& options, const std::string& method) {
    // The mode is claimed before the method is looked at, so a conflict with another mode option
    // is reported ahead of a misspelt method.
    ChooseMode(options, "--dither");
    if (method == "floyd-steinberg") {
        options.mode.kind = MaskModeKind::FloydSteinberg;
    } else if (method == "bayer2" || method == "bayer4" || method == "bayer8" ||
               method == "bayer16") {
        options.mode.kind = MaskModeKind::Bayer;
        // The number starts after the five letters of "bayer". The exact comparisons above leave
        // just 2, 4, 8 or 16 for stoi, so it cannot throw.
        options.mode.bayerSize = std::stoi(method.substr(5));
    } else {
        throw UsageError{
            "--dither takes bayer2, bayer4, bayer8, bayer16 or floyd-steinberg, not '" + method +
            "'"};
    }
}

void ChooseGeometry(JobOptions& options, const std::string& option) {
    static const std::pair<std::string_view, ExportGeometry> kGeometries[] = {
        {"--polygons", ExportGeometry::Polygons},
        {"--outlines", ExportGeometry::Outlines},
        {"--rectangles", ExportGeometry::Rectangles},
        {"--smooth", ExportGeometry::Smooth},
        {"--halftone", ExportGeometry::Halftone}};
    // A repeated option passes, and for those with a value the later value replaces the earlier
    // one.
    if (!options.geometryOption.empty() && options.geometryOption != option)
        ThrowExclusion(options.geometryOption, option,
                       {"--polygons", "--outlines", "--rectangles", "--smooth", "--halftone"});
    // An option that is not in the table would leave the geometry unchanged yet still be recorded
    // below, so callers must pass one of the five names.
    for (const auto& [name, geometry] : kGeometries)
        if (name == option) options.geometry = geometry;
    options.geometryOption = option;
}

void ChooseSmooth(JobOptions& options, std::string_view tolerance) {
    // The geometry is claimed first, so a clash such as --polygons with --smooth is reported
    // before a bad tolerance.
    ChooseGeometry(options, "--smooth");
    options.smoothTolerancePx = ParseSmoothTolerance(tolerance);
}

void ChooseHalftone(JobOptions& options, std::string_view cell) {
    ChooseGeometry(options, "--halftone");
    const auto edge = ParseWhole(cell, 1, 1000000, false);
    if (!edge)
        throw UsageError{
            "--halftone takes a cell edge in pixels, a whole number from 1 to 1000000, not '" +
            std::string(cell) + "'"};
    // The cast is lossless, since the edge is at most 1000000.
    options.halftone.cellPx = static_cast<int32_t>(*edge);
}

void ChooseDot(JobOptions& options, std::string_view shape) {
    if (shape == "square")
        options.halftone.dot = DotShape::Square;
    else if (shape == "circle")
        options.halftone.dot = DotShape::Circle;
    else
        throw UsageError{"--dot takes square or circle, not '" + std::string(shape) + "'"};
    // The flag is needed because a chosen shape may equal the default, which the value alone
    // cannot show. Whether --halftone is there too is tested in CheckModeOptions, as it may come
    // later.
    options.dotGiven = true;
}

void ChooseGrid(JobOptions& options, std::string_view grid) {
    if (grid == "square")
        options.halftone.grid = HalftoneGrid::Square;
    else if (grid == "hex")
        options.halftone.grid = HalftoneGrid::Hex;
    else
        throw UsageError{"--grid takes square or hex, not '" + std::string(grid) + "'"};
    options.gridGiven = true;
}

void ChooseMinWidth(JobOptions& options, std::string_view nm) {
    const auto width = ParseWhole(nm, 1, 1000000, false);
    if (!width)
        throw UsageError{"--min-width-nm takes whole nanometres from 1 to 1000000, not '" +
                         std::string(nm) + "'"};
    // The lower bound of 1 leaves 0 free to mean that no rule was given, which is how
    // CheckModeOptions tells the two apart.
    options.halftoneRules.minWidthNm = *width;
}

void ChooseMinSpace(JobOptions& options, std::string_view nm) {
    const auto space = ParseWhole(nm, 1, 1000000, false);
    if (!space)
        throw UsageError{"--min-space-nm takes whole nanometres from 1 to 1000000, not '" +
                         std::string(nm) + "'"};
    options.halftoneRules.minSpaceNm = *space;
}

void ChooseLevels(JobOptions& options, std::string_view text) {
    ChooseMode(options, "--levels");
    const auto levels = ParseWhole(text, 2, kMaxGreyLevels, false);
    if (!levels)
        throw UsageError{"--levels takes a number of grey levels from 2 to 256, not '" +
                         std::string(text) + "'"};
    options.mode.kind = MaskModeKind::GreyLevels;
    // The edge list needs no clearing: ChooseMode has already refused --levels after --levels-at.
    options.mode.levels = static_cast<int32_t>(*levels);
    // Messages show the number as it was read, so "--levels 004" is quoted as "--levels 4".
    options.modeText = std::to_string(*levels);
}

void ChooseLevelsAt(JobOptions& options, std::string_view text) {
    ChooseMode(options, "--levels-at");
    std::vector<int32_t> edges;
    std::string_view rest = text;
    while (true) {
        const size_t comma = rest.find(',');
        const auto edge = ParseWhole(rest.substr(0, comma), 1, 255, false);
        // Each edge must exceed the one before it, so equal edges, which would enclose an empty
        // band, are refused. Within 1..255 this also limits the list to 255 edges, or 256 levels.
        if (!edge || (!edges.empty() && *edge <= edges.back()))
            throw UsageError{
                "--levels-at takes band edges, brightness values from 1 to 255 in strictly "
                "increasing order, comma separated, not '" +
                std::string(text) + "'"};
        edges.push_back(static_cast<int32_t>(*edge));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    options.mode.kind = MaskModeKind::GreyLevels;
    // N edges cut the brightness into N + 1 levels: 64,128 gives three. The size has to be read
    // before the next line moves the vector away.
    options.mode.levels = static_cast<int32_t>(edges.size()) + 1;
    options.mode.levelEdges = std::move(edges);
    options.modeText = std::string(text);
}

void ChooseColourLayers(JobOptions& options, const std::string& list) {
    ChooseMode(options, "--colour-layers");
    options.mode.kind = MaskModeKind::ColourLayers;
    // The list is kept as text, so a malformed colour is not noticed until ResolveColourLayers
    // runs; until then the mode's kind is set but its colours are not.
    options.colourText = list;
}

void ChooseCurve(JobOptions& options, const std::string& fileName) {
    if (options.curveName) throw UsageError{"--curve is given twice"};
    try {
        options.curve = ReadToneCurve(fileName);
    } catch (const ToneCurveError& error) {
        // The line is named only when the error carries one; a failure that concerns the whole
        // file gives a message without it.
        throw UsageError{"--curve " + fileName +
                         (error.Line() > 0 ? " line " + std::to_string(error.Line()) : "") + ": " +
                         error.what()};
    }
    // The name is recorded after a successful read, so a set `curveName` means that `curve` is
    // filled too.
    options.curveName = fileName;
}

void CheckModeOptions(const JobOptions& options) {
    const MaskModeKind kind = options.mode.kind;
    const bool levels = kind == MaskModeKind::GreyLevels;
    if (options.cumulative && !levels)
        throw UsageError{"--cumulative goes with --levels or --levels-at only"};
    if (options.layerPerLevel && !levels)
        throw UsageError{"--layer-per-level goes with --levels or --levels-at only"};
    // The flag is tested, not the value, because an explicit 127 looks just like the default.
    // Dithers are not refused: they use the threshold as a shift.
    if (options.thresholdGiven && (levels || kind == MaskModeKind::ColourLayers))
        throw UsageError{"--threshold does not apply to " + options.modeOption +
                         ", which takes the brightness or colour as it is"};
    if (options.invert && kind == MaskModeKind::ColourLayers)
        throw UsageError{"--invert does not apply to --colour-layers"};
    if (options.doseDatatypes && !levels)
        throw UsageError{"--dose-datatypes goes with --levels or --levels-at only"};
    const bool halftone = options.geometry == ExportGeometry::Halftone;
    // An empty `modeOption` stands for the plain threshold, the one mode that halftone dots go
    // with.
    if (halftone && !options.modeOption.empty())
        ThrowExclusion("--halftone", options.modeOption,
                       {"--halftone", "--dither", "--levels", "--levels-at", "--colour-layers"});
    if (halftone && !options.preview.empty())
        throw UsageError{"--preview does not go with --halftone"};
    if (options.dotGiven && !halftone) throw UsageError{"--dot goes with --halftone only"};
    if (options.gridGiven && !halftone) throw UsageError{"--grid goes with --halftone only"};
    if (options.halftone.byReference && !halftone)
        throw UsageError{"--hierarchy goes with --halftone only"};
    if (options.halftoneRules.minWidthNm > 0 && !halftone)
        throw UsageError{"--min-width-nm goes with --halftone only"};
    if (options.halftoneRules.minSpaceNm > 0 && !halftone)
        throw UsageError{"--min-space-nm goes with --halftone only"};
    if (options.curve && !options.doseDatatypes && !halftone)
        throw UsageError{"--curve goes with --dose-datatypes or --halftone only"};
    // Both options follow the same rule, so one loop tests them, --doses first; an empty table
    // name counts as not given.
    for (const auto& [given, name] : {std::pair{options.dosesText.has_value(), "--doses"},
                                      std::pair{!options.doseTable.empty(), "--dose-table"}})
        if (given && !options.doseDatatypes)
            throw UsageError{std::string(name) + " goes with --dose-datatypes only"};
    if (!options.doseDatatypes) return;
    // One order serves the three exclusions below, so their messages name the options alike
    // whichever was typed first.
    const std::initializer_list<std::string_view> order = {
        "--cumulative", "--layer-per-level", "--dose-datatypes", "--doses", "--curve"};
    if (options.cumulative) ThrowExclusion("--cumulative", "--dose-datatypes", order);
    if (options.layerPerLevel) ThrowExclusion("--layer-per-level", "--dose-datatypes", order);
    if (options.dosesText && options.curve) ThrowExclusion("--doses", "--curve", order);
    // Past this point exactly one of --doses and --curve is present, which is what BandDoses
    // counts on.
    if (!options.dosesText && !options.curve)
        throw UsageError{"--dose-datatypes takes the doses from --doses or --curve"};
    // The result is dropped: the call is made for its errors, so a bad list is refused here
    // already. BandDoses parses the text again once the layers are resolved.
    if (options.dosesText) ParseDoses(options);
}

// The layout options, checked once the output's format is known. Every
// problem is a usage error, raised before anything is read or written.
void ResolveLayout(JobOptions& options) {
    LayoutSettings& layout = options.layout;

    const std::optional<LayoutFormat> byName = FormatFromFileName(options.output);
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
        // The extension has a say only when it is recognised. --format gds goes with an unknown
        // extension, but not with a name whose extension means CIF.
        if (byName && *byName != format)
            throw UsageError{"--format " + f + " does not match the extension of '" +
                             options.output + "'"};
        layout.format = format;
    } else if (byName) {
        layout.format = *byName;
    } else {
        throw UsageError{"cannot tell the format of '" + options.output +
                         "' from its extension: name it " + kLayoutExtensionList +
                         ", or give --format cif|gds|oasis"};
    }
    // This test has to wait for the format, which may come from the output's name;
    // CheckModeOptions can judge only whether --halftone is there.
    if (options.halftone.byReference && layout.format == LayoutFormat::Cif)
        throw UsageError{"--hierarchy needs GDSII or OASIS output: CIF is written flat"};

    if (options.pixelNmText) {
        if (options.pixelSizeGiven)
            throw UsageError{
                "give --pixel-size (micrometres) or --pixel-nm (nanometres), not both"};
        // One number makes square pixels: 500 gives 500 by 500 nm, while 500,250 sets the two
        // sides apart. Without this option the nanometre sizes are left alone, and a size of 0
        // makes the job use `pixelSizeText`.
        const auto size = ParsePair(*options.pixelNmText, ',', 1, 2147483647, false, true, -1);
        if (!size)
            throw UsageError{"--pixel-nm takes whole nanometres from 1 to 2147483647, as N or X,Y"};
        layout.pixelNmX = size->first;
        layout.pixelNmY = size->second;
    }

    // The layers come after the format because ParseLayer reads the same text as a CIF name or as
    // numbers depending on it.
    if (options.mode.kind == MaskModeKind::GreyLevels) {
        ResolveLevelLayers(options);
    } else if (options.mode.kind == MaskModeKind::ColourLayers) {
        ResolveColourLayers(options);
    } else {
        ResolveOneLayer(options);
    }

    if (options.cellText) {
        if (!IsValidCellName(*options.cellText))
            throw UsageError{"--cell takes 1 to 32 letters, digits, _, ? and $"};
        layout.cellName = *options.cellText;
    } else {
        layout.cellName = CellNameFromFileName(options.input);
    }

    if (options.anchorText) {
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
        // Both spellings of the centre are accepted. The names are distinct, so the loop matches
        // at most one although it runs to the end.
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
        // Both numbers are required, as a lone X is refused, and each may be negative within the
        // signed 32-bit range.
        const auto offset =
            ParsePair(*options.offsetText, ',', -2147483648LL, 2147483647, true, false, 0);
        if (!offset) throw UsageError{"--offset-nm takes X,Y, two whole numbers of nanometres"};
        layout.offsetNmX = offset->first;
        layout.offsetNmY = offset->second;
    }

    // This check comes last because it judges the finished layout, with pixel size, layers, cell,
    // anchor and offset all in place. An empty text means that there is no problem.
    if (const std::string problem = LayoutSettingsProblem(layout); !problem.empty())
        throw UsageError{problem};
}

size_t ParseMemorySize(std::string_view value) {
    constexpr std::string_view kMessage =
        "PIXORAN_MEMORY_LIMIT takes a size in bytes, such as 1000000 or 512M";
    size_t digits = 0;
    uint64_t bytes = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
        if (bytes > (uint64_t{1} << 50)) throw UsageError{std::string(kMessage)};
        bytes = bytes * 10 + static_cast<uint64_t>(value[digits++] - '0');
    }
    // What follows the digits must be one unit letter or nothing, so "512MB" is refused. "512M"
    // shifts 512 by 20 bits and gives 536870912 bytes.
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
    // A unit without digits, such as "M", and a zero with or without a unit, such as "0K", are
    // both refused here.
    if (digits == 0 || bytes == 0) throw UsageError{std::string(kMessage)};
    return static_cast<size_t>(bytes << shift);
}

ConversionJob JobOf(const JobOptions& options) {
    ConversionJob job;
    job.source = JobSource::File;
    job.input = options.input;
    job.background = options.background;
    // The whole mode is copied first and then completed with the three values that JobOptions
    // keeps in fields of their own. The other order would overwrite them with those still in
    // options.mode.
    job.mode = options.mode;
    job.mode.threshold = options.threshold;
    job.mode.invert = options.invert;
    job.mode.cumulative = options.cumulative;
    job.geometry = options.geometry;
    job.smoothTolerancePx = options.smoothTolerancePx;
    job.halftone = options.halftone;
    job.halftoneRules = options.halftoneRules;
    // The curve reaches the job for halftone dots alone. With dose datatypes it has done its work
    // already: ResolveLayout turned it into the band doses copied below.
    if (options.geometry == ExportGeometry::Halftone) job.curve = options.curve;
    // An explicit text wins for every geometry. Without one, outlines and smooth outlines get
    // 8190, and the others keep the job's own default of 200.
    if (options.maxNodesText)
        job.maxNodesText = *options.maxNodesText;
    else if (options.geometry == ExportGeometry::Outlines ||
             options.geometry == ExportGeometry::Smooth)
        job.maxNodesText = std::to_string(kOutlineDefaultVertices);
    // The layout and the doses are copied as they stand, so they are meaningful only after
    // ResolveLayout has filled them.
    job.layout = options.layout;
    job.bandDoses = options.bandDoses;
    job.doseTable = options.doseTable;
    job.pixelSizeText = options.pixelSizeText;
    job.output = options.output;
    job.preview = options.preview;
    return job;
}

MaskMode MaskModeOf(JobOptions& options) {
    // Besides returning the mode, this branch overwrites the format, the layers and the colours in
    // `options`, so the caller's object is changed.
    if (options.mode.kind == MaskModeKind::ColourLayers) {
        // Only which colours share a layer matters here, so the names may be
        // those of either kind of format.
        options.layout.format = LayoutFormat::Cif;
        // CIF is tried first, and one entry that is no CIF name sends the whole list to the GDSII
        // rules. In a list that holds 5 and 5/0, the slash fails the first try, and the second
        // makes both the same layer.
        try {
            ResolveColourLayers(options);
        } catch (const UsageError&) {
            options.layout.format = LayoutFormat::Gdsii;
            // A fault that has nothing to do with the format, such as a bad colour, throws again
            // here, and this second UsageError is the one the caller gets.
            ResolveColourLayers(options);
        }
    }
    MaskMode mode = options.mode;
    // These are the same three fields that JobOf sets, so a mask made without a file follows the
    // same settings as a job; a new field of this sort has to be added in both places.
    mode.threshold = options.threshold;
    mode.invert = options.invert;
    mode.cumulative = options.cumulative;
    return mode;
}

}  // namespace pixoran
