/*
 * Turns the export settings into a LayoutPlan: pixel edges, origin, layers, cell name and date,
 * with lengths in the database units of the chosen format. PlanLayout has LayoutSettingsProblem
 * check the settings first, and its divisions rely on that check having passed. It then places the
 * picture by anchor and offset and refuses coordinates beyond 32 bits. The other functions derive
 * formats, cell names and layer tables from file names and level counts, under the same naming
 * rules that the check applies. Nothing is kept between calls; the only outside inputs are the
 * clock and SOURCE_DATE_EPOCH.
 */
#include "pixoran/writers/layout_settings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/errors.h"

namespace pixoran {

namespace {

// Folds ASCII capitals only, whatever the locale; other bytes, such as those of UTF-8 letters,
// pass through.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsCellNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '?' || c == '$';
}

// Database units per nanometre: CIF counts in 10 nm, the others in 1 nm.
int64_t NmPerUnit(LayoutFormat format) { return format == LayoutFormat::Cif ? 10 : 1; }

const char* UnitName(LayoutFormat format) {
    return format == LayoutFormat::Cif ? "CIF units" : "nm";
}

std::string PixelSizeText(int64_t x, int64_t y) {
    if (x == y) return std::to_string(x) + " nm";
    return std::to_string(x) + " x " + std::to_string(y) + " nm";
}

// The picture's point (in database units from its lower-left corner) that
// lands on the origin, rounded down between two units.
int64_t AnchorPoint(int64_t extent, int part) {
    // part: 0 low side, 1 middle, 2 high side.
    return part == 0 ? 0 : part == 1 ? extent / 2 : extent;
}

// The result is the `part` that AnchorPoint takes; anchors not listed are those on the right.
int HorizontalPart(Anchor anchor) {
    switch (anchor) {
        case Anchor::BottomLeft:
        case Anchor::Left:
        case Anchor::TopLeft:
            return 0;
        case Anchor::Bottom:
        case Anchor::Center:
        case Anchor::Top:
            return 1;
        default:
            return 2;
    }
}

// Part 0 is the bottom, because y counts upwards from the lower-left corner; the default covers
// the three top anchors.
int VerticalPart(Anchor anchor) {
    switch (anchor) {
        case Anchor::BottomLeft:
        case Anchor::Bottom:
        case Anchor::BottomRight:
            return 0;
        case Anchor::Left:
        case Anchor::Center:
        case Anchor::Right:
            return 1;
        default:
            return 2;
    }
}

// An unset or empty variable gives nullopt, and the caller turns to the clock. Otherwise the whole
// text must be a number: "12x" throws because parsing stops before its end.
std::optional<int64_t> SourceDateEpoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text == '\0') return std::nullopt;
    const std::string_view value(text);
    int64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Years beyond 9999 do not fit the calendar fields of every reader.
    if (error != std::errc() || end != value.data() + value.size() || seconds < 0 ||
        seconds > 253402300799)
        throw EExportError(
            "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, not \"" +
            std::string(value) + "\"");
    return seconds;
}

// std::tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
LayoutDate DateFromTm(const std::tm& tm) {
    return LayoutDate{static_cast<int16_t>(tm.tm_year + 1900), static_cast<int16_t>(tm.tm_mon + 1),
                      static_cast<int16_t>(tm.tm_mday),        static_cast<int16_t>(tm.tm_hour),
                      static_cast<int16_t>(tm.tm_min),         static_cast<int16_t>(tm.tm_sec)};
}

}  // namespace

// For nm of zero or more, the shortest exact decimal: 1250 gives "1.25", 5 gives "0.005" and 2000
// gives "2" with no point.
std::string MicrometreText(int64_t nm) {
    std::string text = std::to_string(nm / 1000);
    int64_t rest = nm % 1000;
    if (rest != 0) {
        char digits[4] = {static_cast<char>('0' + rest / 100),
                          static_cast<char>('0' + rest / 10 % 10),
                          static_cast<char>('0' + rest % 10), 0};
        // Since rest is not zero, one digit differs from '0' and stops the loop below before the
        // string is empty.
        std::string fraction = digits;
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

// Text for messages; keep it in step with the extensions FormatFromFileName accepts.
const char* const kLayoutExtensionList = ".cif, .gds, .gds2, .gdsii, .oas or .oasis";

const char* FormatName(LayoutFormat format) {
    switch (format) {
        case LayoutFormat::Gdsii:
            return "GDSII";
        case LayoutFormat::Oasis:
            return "OASIS";
        default:
            return "CIF";
    }
}

// Looks only behind the last slash, so a dot in a directory name does not count, and ignores case:
// "out.v2/A.GDS" is GDSII, "out.v2/A" has no format.
std::optional<LayoutFormat> FormatFromFileName(std::string_view fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string_view base =
        slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    // A name that merely starts with its only dot, such as ".gds", has no extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension;
    for (char c : base.substr(dot + 1)) extension += Lower(c);
    if (extension == "cif") return LayoutFormat::Cif;
    if (extension == "gds" || extension == "gds2" || extension == "gdsii")
        return LayoutFormat::Gdsii;
    if (extension == "oas" || extension == "oasis") return LayoutFormat::Oasis;
    return std::nullopt;
}

// 0 stands for no limit, so callers must not compare a point count with it directly.
int32_t MaxPolygonPoints(LayoutFormat format) { return format == LayoutFormat::Gdsii ? 8190 : 0; }

// 8191 for GDSII, one above its point limit; the other formats need a constant, as their 0 from
// MaxPolygonPoints is no usable budget.
int32_t LargestNodeBudget(LayoutFormat format) {
    return format == LayoutFormat::Gdsii ? MaxPolygonPoints(format) + 1 : kMaxPolygonNodes;
}

bool IsValidCifLayerName(std::string_view name) {
    if (name.empty() || name.size() > 4) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool IsValidCellName(std::string_view name) {
    if (name.empty() || name.size() > kMaxCellNameLength) return false;
    for (char c : name)
        if (!IsCellNameChar(c)) return false;
    return true;
}

// Builds a name that IsValidCellName accepts: each run of other characters and underscores becomes
// one underscore, with none at either end. "my--chip v2.png" gives "my_chip_v2"; "---.png" leaves
// nothing and gives "TOP".
std::string CellNameFromFileName(std::string_view fileName) {
    const size_t slash = fileName.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    std::string name;
    for (char c : base) {
        // Underscores take the other branch as well, so that "a_-b" becomes "a_b" and not "a__b".
        if (IsCellNameChar(c) && c != '_') {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // The cut comes before the trimming, as it can leave an underscore at the new end.
    if (name.size() > kMaxCellNameLength) name.resize(kMaxCellNameLength);
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "TOP" : name;
}

// Reads the seconds as UTC, so that a fixed timestamp gives the same date in every time zone.
LayoutDate DateFromSeconds(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&time, &tm);
    return DateFromTm(tm);
}

// Returns the first problem as a message for the user, or an empty string if the settings can be
// used.
std::string LayoutSettingsProblem(const LayoutSettings& settings) {
    const LayoutFormat format = settings.format;
    // Both sizes zero mean that the size comes in whole micrometres from PlanLayout's caller; a
    // single zero is refused below.
    const bool pixelFromUm = settings.pixelNmX == 0 && settings.pixelNmY == 0;
    if (!pixelFromUm && (settings.pixelNmX < 1 || settings.pixelNmY < 1 ||
                         settings.pixelNmX > INT32_MAX || settings.pixelNmY > INT32_MAX))
        return "The pixel size must be from 1 to 2147483647 nm";
    if (format == LayoutFormat::Cif) {
        const int64_t unit = NmPerUnit(format);
        // A size of 0 passes here, and rightly: whole micrometres are always multiples of 10 nm.
        if (settings.pixelNmX % unit != 0 || settings.pixelNmY % unit != 0)
            return "CIF counts in units of 10 nm and cannot hold a pixel size of " +
                   PixelSizeText(settings.pixelNmX, settings.pixelNmY) +
                   " exactly; GDSII and OASIS (1 nm) can";
        if (settings.offsetNmX % unit != 0 || settings.offsetNmY % unit != 0)
            return "CIF counts in units of 10 nm and cannot hold an offset of " +
                   std::to_string(settings.offsetNmX) + "," + std::to_string(settings.offsetNmY) +
                   " nm exactly; GDSII and OASIS (1 nm) can";
    }
    if (settings.layers.empty()) return "The layer table is empty";
    for (const LayoutLayer& layer : settings.layers) {
        if (format == LayoutFormat::Cif) {
            if (!IsValidCifLayerName(layer.cifName))
                return "\"" + layer.cifName +
                       "\" is no CIF layer name: 1 to 4 capital letters and digits, such as L1";
        } else if (layer.layer < 0 || layer.layer > kMaxLayerNumber || layer.datatype < 0 ||
                   layer.datatype > kMaxLayerNumber) {
            return "Layer and datatype must be from 0 to 32767";
        }
    }
    // The cell name goes unchecked for CIF, so a plan in that format may carry any text there.
    if (format != LayoutFormat::Cif && !IsValidCellName(settings.cellName))
        return "\"" + settings.cellName + "\" is no cell name: 1 to 32 letters, digits, _, ? and $";
    return std::string();
}

LayoutPlan PlanLayout(const LayoutSettings& settings, int32_t width, int32_t height,
                      int32_t pixelSizeUm) {
    if (const std::string problem = LayoutSettingsProblem(settings); !problem.empty())
        throw EExportError(problem);
    const LayoutFormat format = settings.format;
    const bool pixelFromUm = settings.pixelNmX == 0 && settings.pixelNmY == 0;
    LayoutPlan plan;
    plan.format = format;
    // Widened before multiplying, since 3000000 um is already 3000000000 nm, more than 32 bits
    // hold.
    plan.pixelNmX = pixelFromUm ? int64_t{pixelSizeUm} * 1000 : settings.pixelNmX;
    plan.pixelNmY = pixelFromUm ? int64_t{pixelSizeUm} * 1000 : settings.pixelNmY;
    const int64_t unit = NmPerUnit(format);
    // Exact, because the check above refused CIF sizes that are no multiple of 10 nm: 1 um gives
    // 100 units in CIF and 1000 in the others.
    plan.edgeX = plan.pixelNmX / unit;
    plan.edgeY = plan.pixelNmY / unit;

    // 64 bits hold every product here: 2^31 pixels × 2^31 units.
    const int64_t extentX = int64_t{width} * plan.edgeX;
    const int64_t extentY = int64_t{height} * plan.edgeY;
    // Moves the anchor point to the offset. An extent of 5 units, centred with no offset, has its
    // anchor at 2 and so runs from -2 to 3.
    plan.originX =
        settings.offsetNmX / unit - AnchorPoint(extentX, HorizontalPart(settings.anchor));
    plan.originY = settings.offsetNmY / unit - AnchorPoint(extentY, VerticalPart(settings.anchor));

    // In this case the origin is (0, 0), so the larger extent is also the largest coordinate and
    // one comparison is enough.
    const bool legacy = format == LayoutFormat::Cif && pixelFromUm &&
                        settings.anchor == Anchor::BottomLeft && settings.offsetNmX == 0 &&
                        settings.offsetNmY == 0;
    if (legacy) {
        // The message the window has always shown for its CIF files.
        const int64_t largest = std::max(extentX, extentY);
        if (largest > INT32_MAX)
            throw EExportError("The picture is too large for a pixel size of " +
                               IntToStr(pixelSizeUm) + " um: its largest coordinate, " +
                               std::to_string(largest) + " CIF units, exceeds 2147483647");
    } else {
        // Every corner, and every extent (box sizes, repetition steps), must
        // be a signed 32-bit number.
        const int64_t values[] = {plan.originX, plan.originX + extentX,
                                  plan.originY, plan.originY + extentY,
                                  extentX,      extentY};
        // The extents need their own test: a centred picture 3000000000 units wide has corners at
        // -1500000000 and 1500000000, which fit, while its width does not. The message names the
        // first value out of range.
        for (int64_t value : values) {
            if (value >= INT32_MIN && value <= INT32_MAX) continue;
            throw EExportError(
                "The picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is too large for " + FormatName(format) + " at a pixel size of " +
                PixelSizeText(plan.pixelNmX, plan.pixelNmY) + ": a coordinate reaches " +
                std::to_string(value) + " " + UnitName(format) + ", beyond the limit of " +
                (value < 0 ? "-2147483648" : "2147483647"));
        }
    }

    plan.layers = settings.layers;
    plan.cellName = settings.cellName;

    // The date comes from the settings, else from SOURCE_DATE_EPOCH, else from the clock. Other
    // formats never read the variable, so a malformed one cannot stop their export.
    if (format == LayoutFormat::Gdsii) {
        std::optional<int64_t> seconds = settings.timestamp;
        if (!seconds) seconds = SourceDateEpoch();
        if (seconds) {
            plan.date = DateFromSeconds(*seconds);
        } else {
            // Only the clock's time is given in local time; the two fixed sources go through UTC.
            const std::time_t now = std::time(nullptr);
            std::tm tm{};
            ::localtime_r(&now, &tm);
            plan.date = DateFromTm(tm);
        }
    }
    return plan;
}

// Makes one layer per level. From 10/0, three levels give 10/0, 11/0, 12/0 with successiveLayers,
// else 10/0, 10/1, 10/2; CIF ignores the flag and names them L1, L2, L3. Ranges are not checked
// here: LayoutSettingsProblem refuses numbers above the limit and names past L999.
std::vector<LayoutLayer> LevelLayers(LayoutFormat format, const LayoutLayer& first, int32_t count,
                                     bool successiveLayers) {
    std::vector<LayoutLayer> layers;
    for (int32_t k = 0; k < count; ++k) {
        LayoutLayer layer = first;
        if (format == LayoutFormat::Cif) {
            char name[16] = {'L'};
            // The buffer holds the L and the ten digits of the largest int32_t, so to_chars cannot
            // run out of room.
            const auto end = std::to_chars(name + 1, name + sizeof name, k + 1).ptr;
            layer.cifName.assign(name, end);
        } else if (successiveLayers) {
            layer.layer = first.layer + k;
        } else {
            layer.datatype = first.datatype + k;
        }
        layers.push_back(layer);
    }
    return layers;
}

}  // namespace pixoran
