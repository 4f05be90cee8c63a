// What a layout file looks like around the geometry: its format, the size of
// a pixel in nanometres, where the picture lands, the layers and the cell.
// These belong to the writers; the tracers know only grid coordinates.
//
// PlanLayout turns the settings and a picture size into the numbers a writer
// works with (database units per pixel, the position of the grid's origin)
// and is the one place that refuses what a format cannot hold: coordinates
// beyond 32 bits, and for CIF (1 unit = 10 nm) sizes and offsets that are no
// whole number of its units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixoran {

enum class LayoutFormat { Cif, Gdsii, Oasis };

// "CIF", "GDSII", "OASIS".
const char* FormatName(LayoutFormat format);

// The format an output file name asks for by its extension (case-insensitive):
// .cif; .gds, .gds2, .gdsii; .oas, .oasis. std::nullopt for any other name.
std::optional<LayoutFormat> FormatFromFileName(std::string_view fileName);

// The extensions FormatFromFileName knows, for messages:
// ".cif, .gds, .gds2, .gdsii, .oas or .oasis".
extern const char* const kLayoutExtensionList;

// The most distinct points one polygon may have in the format; 0 when the
// format sets no limit. GDSII: 8190 (8191 XY pairs with the closing point,
// the most a record of 65535 bytes holds).
int32_t MaxPolygonPoints(LayoutFormat format);

// The largest node budget of the polygon tracer whose polygons the format can
// hold: a polygon of budget B has at most B - 1 points. GDSII: 8191; the
// others: the window's largest budget, 30000.
int32_t LargestNodeBudget(LayoutFormat format);

// The picture's point that lands on the layout's origin.
enum class Anchor { BottomLeft, Bottom, BottomRight, Left, Center, Right, TopLeft, Top, TopRight };

// One output layer. CIF names it; GDSII and OASIS number it.
struct LayoutLayer {
    std::string cifName = "L1";
    int32_t layer = 1;     // 0..32767
    int32_t datatype = 0;  // 0..32767
};

inline constexpr int32_t kMaxLayerNumber = 32767;

// The layers of `count` levels (grey levels, one layer each): CIF names
// L1, L2, ...; GDSII and OASIS keep the layer of `first` and take the
// datatypes D, D + 1, ... from its datatype D (the dose-by-datatype
// convention), or with `successiveLayers` the layers N, N + 1, ... with its
// datatype. Numbers past 32767 are left for LayoutSettingsProblem to refuse.
std::vector<LayoutLayer> LevelLayers(LayoutFormat format, const LayoutLayer& first, int32_t count,
                                     bool successiveLayers);

// CIF layer names: 1 to 4 characters, capital letters A-Z and digits.
bool IsValidCifLayerName(std::string_view name);

// Cell names: 1 to 32 characters from A-Z, a-z, 0-9, "_", "?" and "$", the
// set every GDSII reader takes (OASIS takes it too).
bool IsValidCellName(std::string_view name);
inline constexpr size_t kMaxCellNameLength = 32;

// A cell name made from a file name: its base name without folder and
// extension, with every run of characters outside the cell-name set turned
// into one "_", leading and trailing "_" dropped and cut to 32 characters;
// "TOP" when nothing remains.
std::string CellNameFromFileName(std::string_view fileName);

struct LayoutSettings {
    LayoutFormat format = LayoutFormat::Cif;
    // Edge of one pixel along x and y in nanometres; 0 takes the conversion
    // settings' PixelSizeUm × 1000 for both (the window's pixel size).
    int64_t pixelNmX = 0;
    int64_t pixelNmY = 0;
    Anchor anchor = Anchor::BottomLeft;
    // Moves the anchor point away from the origin, in nanometres.
    int64_t offsetNmX = 0;
    int64_t offsetNmY = 0;
    // The layer table; an export selects layer 0 for the black pixels.
    std::vector<LayoutLayer> layers = {LayoutLayer{}};
    std::string cellName = "TOP";
    // The export time as seconds since 1970 (UTC), for the dates GDSII
    // records; std::nullopt: SOURCE_DATE_EPOCH when set, else the clock.
    std::optional<int64_t> timestamp;
};

// A calendar time as GDSII stores it.
struct LayoutDate {
    int16_t year, month, day, hour, minute, second;
};

// The settings resolved for one picture, in the format's database units
// (CIF: 10 nm; GDSII and OASIS: 1 nm).
struct LayoutPlan {
    LayoutFormat format = LayoutFormat::Cif;
    int64_t pixelNmX = 0;
    int64_t pixelNmY = 0;
    int64_t edgeX = 0;    // pixel edge along x in database units
    int64_t edgeY = 0;    // pixel edge along y in database units
    int64_t originX = 0;  // where grid point (0, 0) lies, in database units
    int64_t originY = 0;
    std::vector<LayoutLayer> layers;
    std::string cellName;
    LayoutDate date{};
    // Halftone dots by reference: the writer takes DefineFineCell and
    // PlaceFineCell (OASIS then writes its cell names after the cells).
    bool cellsByReference = false;
    // Halftone dots: the writer takes fine geometry only (OASIS gathers its
    // boxes and polygons for repetitions, positions in database units).
    bool fineCopies = false;
};

// The first problem of `settings` that does not depend on the picture, as the
// message PlanLayout throws: a pixel size outside 1..2147483647 nm; for CIF a
// pixel size or offset that is no multiple of 10 nm, or an invalid layer
// name; for GDSII and OASIS a layer or datatype outside 0..32767 or an
// invalid cell name; an empty layer table. Empty when there is none.
std::string LayoutSettingsProblem(const LayoutSettings& settings);

// Resolves `settings` for a picture of width × height pixels; pixelSizeUm
// stands in for a pixel size left at 0. The anchor point is rounded down to
// the database unit when it falls between two. Throws EExportError when the
// format cannot express the result:
// - a coordinate or extent leaves the signed 32-bit range (the message names
//   the picture size, the pixel size, the format and the limit);
// - CIF: a pixel size or offset that is no multiple of 10 nm;
// - an invalid layer, cell name or SOURCE_DATE_EPOCH.
LayoutPlan PlanLayout(const LayoutSettings& settings, int32_t width, int32_t height,
                      int32_t pixelSizeUm);

// A length in nanometres as micrometres, as CIF comments show it: "10",
// "0.1", "0.05".
std::string MicrometreText(int64_t nm);

// The date of `seconds` since 1970 in UTC.
LayoutDate DateFromSeconds(int64_t seconds);

}  // namespace pixoran
