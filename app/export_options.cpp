/*
 * Translates the window's export options and tool bar values into the converter's job options, and
 * keeps the export options in a QSettings store. EffectiveOptions first lays the tool bar over the
 * options; ExportJobOptions then passes the result to the converter's chooser functions and runs
 * its checks. ExportOptionsProblem performs the same translation as a trial, so a problem shows up
 * with the message a save would give. Writing and reading the store rely on the same key names and
 * key tables, and colours travel as the text ColourListText makes.
 */
#include "export_options.h"

#include <QStringList>
#include <array>
#include <charconv>
#include <exception>

#include "pixoran/conversion/conversion_job.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"

namespace pixoran {

namespace {

// The names are those FormatOfName reads. Cif leaves the switch so that the function returns a
// value on each path.
const char* FormatOption(LayoutFormat format) {
    switch (format) {
        case LayoutFormat::Gdsii:
            return "gds";
        case LayoutFormat::Oasis:
            return "oasis";
        case LayoutFormat::Cif:
            break;
    }
    return "cif";
}

// An empty or unknown name gives nothing, which ExportOptionsProblem takes as leave to try all
// three formats.
std::optional<LayoutFormat> FormatOfName(const std::string& name) {
    if (name == "cif") return LayoutFormat::Cif;
    if (name == "gds") return LayoutFormat::Gdsii;
    if (name == "oasis") return LayoutFormat::Oasis;
    return std::nullopt;
}

// Polygons are left out because their limit comes from the tool bar instead.
bool TakesVertexLimit(ExportGeometry geometry) {
    return geometry == ExportGeometry::Outlines || geometry == ExportGeometry::Smooth;
}

}  // namespace

int ModeBoxItem(const ExportOptions& options) {
    switch (options.mode) {
        case ExportMode::Threshold:
            return 0;
        case ExportMode::FloydSteinberg:
            return 1;
        case ExportMode::Bayer:
            // The box offers Bayer in size 8 alone; another size needs the extra item.
            return options.bayerSize == 8 ? 2 : -1;
        case ExportMode::Levels:
            // Grey levels follow the three fixed modes, so 2 levels is item 3 and 16 levels is
            // item 17.
            return options.levels >= 2 && options.levels <= kModeBoxGreyLevels ? options.levels + 1
                                                                               : -1;
        case ExportMode::LevelsAt:
        case ExportMode::ColourLayers:
            break;
    }
    return -1;
}

// The inverse of ModeBoxItem for the fixed items: item 3 gives 2 levels. A negative item, as a box
// without a selection reports, counts as Threshold. The upper end is not checked, so the caller
// must not pass the extra item. Values belonging to other modes stay as they were.
void TakeModeBoxItem(ExportOptions& options, int item) {
    if (item <= 0) {
        options.mode = ExportMode::Threshold;
    } else if (item == 1) {
        options.mode = ExportMode::FloydSteinberg;
    } else if (item == 2) {
        options.mode = ExportMode::Bayer;
        options.bayerSize = 8;
    } else {
        options.mode = ExportMode::Levels;
        options.levels = item - 1;
    }
}

QString ModeItemText(const ExportOptions& options) {
    switch (options.mode) {
        case ExportMode::Threshold:
            return QStringLiteral("Threshold");
        case ExportMode::FloydSteinberg:
            return QStringLiteral("Floyd-Steinberg");
        case ExportMode::Bayer:
            // One arg call fills both places of %1.
            return QStringLiteral("Bayer %1 × %1").arg(options.bayerSize);
        case ExportMode::Levels:
            return QStringLiteral("%1 grey levels").arg(options.levels);
        case ExportMode::LevelsAt:
            return QStringLiteral("Grey levels at %1")
                .arg(QString::fromStdString(options.levelsAt));
        case ExportMode::ColourLayers:
            break;
    }
    return QStringLiteral("Colour layers");
}

std::string ColourListText(const std::vector<ColourLayerEntry>& colours) {
    std::string list;
    for (const ColourLayerEntry& entry : colours) {
        if (!list.empty()) list += ',';
        char hex[8];
        const uint32_t bgr = entry.colour;
        // Rgb keeps red in the low byte; the list writes #RRGGBB.
        const uint32_t rrggbb = ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
        // The added top bit forces seven digits, which keeps leading zeros: 0x001A2B prints as
        // 1001a2b, and the loop below skips the 1. Seven characters fit the buffer, and no
        // terminator is written, so the end is printed.ptr.
        const auto printed = std::to_chars(hex, hex + sizeof hex, rrggbb | 0x1000000u, 16);
        list += '#';
        for (const char* c = hex + 1; c != printed.ptr; ++c)
            list += static_cast<char>(*c >= 'a' ? *c - 'a' + 'A' : *c);
        list += '=';
        list += entry.layer;
    }
    return list;
}

// Works on a copy, so the stored options keep their own geometry and mode while the tool bar
// overrides them.
ExportOptions EffectiveOptions(const ExportOptions& options, const ToolBarValues& bar) {
    ExportOptions effective = options;
    // Ticked, polygons replace any other geometry, halftone included. Unticked, options that name
    // polygons fall back to boxes, while the remaining geometries stay.
    if (bar.polygons)
        effective.geometry = ExportGeometry::Polygons;
    else if (effective.geometry == ExportGeometry::Polygons)
        effective.geometry = ExportGeometry::Boxes;
    // Without a mode from the box, the options' mode counts along with its own Bayer size and
    // levels. A Bayer item must also set the size, or a 4 left in the options would survive.
    if (bar.mode) {
        effective.mode = *bar.mode;
        if (*bar.mode == ExportMode::Bayer) effective.bayerSize = 8;
        if (*bar.mode == ExportMode::Levels) effective.levels = bar.levels;
    }
    return effective;
}

// Starts from a default job and sets just what the chosen mode and geometry use, so values left
// over from another choice in the dialog do not reach the converter.
JobOptions ExportJobOptions(const ExportOptions& given, const ToolBarValues& bar,
                            const std::string& input, const std::string& output,
                            LayoutFormat filterFormat) {
    const ExportOptions o = EffectiveOptions(given, bar);
    JobOptions job;
    job.input = input;
    job.output = output;
    const bool levels = o.mode == ExportMode::Levels || o.mode == ExportMode::LevelsAt;
    // The threshold counts only where the mode takes one; the converter
    // refuses it with grey levels and colour layers.
    if (!levels && o.mode != ExportMode::ColourLayers) {
        job.threshold = bar.threshold;
        // Records that the value was chosen, as distinct from a default that happens to be equal.
        job.thresholdGiven = true;
    }
    switch (o.mode) {
        case ExportMode::Threshold:
            break;
        case ExportMode::FloydSteinberg:
            ChooseDither(job, "floyd-steinberg");
            break;
        case ExportMode::Bayer:
            ChooseDither(job, "bayer" + std::to_string(o.bayerSize));
            break;
        case ExportMode::Levels:
            ChooseLevels(job, std::to_string(o.levels));
            break;
        case ExportMode::LevelsAt:
            ChooseLevelsAt(job, o.levelsAt);
            break;
        case ExportMode::ColourLayers:
            ChooseColourLayers(job, ColourListText(o.colours));
            break;
    }
    // These settings describe grey level bands, so they are dropped in the other modes even if
    // still ticked. The doses in turn count only with dose datatypes.
    if (levels) {
        job.cumulative = o.cumulative;
        job.layerPerLevel = o.layerPerLevel;
        job.doseDatatypes = o.doseDatatypes;
        if (o.doseDatatypes) {
            if (!o.doses.empty()) job.dosesText = o.doses;
            job.doseTable = o.doseTable;
        }
    }
    if (o.mode != ExportMode::ColourLayers) job.invert = bar.invert;

    if (o.pixelInNm) {
        // Equal sides are written once, as 1000; different ones as X,Y, such as 1000,500.
        job.pixelNmText = o.pixelNmX == o.pixelNmY ? o.pixelNmX : o.pixelNmX + "," + o.pixelNmY;
    } else {
        job.pixelSizeText = bar.pixelSizeText;
        job.pixelSizeGiven = true;
    }
    // The order of precedence is the options' format, the extension of the output name, then the
    // dialog's filter. When the extension decides, formatText stays unset.
    if (!o.format.empty())
        job.formatText = o.format;
    else if (!FormatFromFileName(output))
        job.formatText = FormatOption(filterFormat);
    // Empty texts are left unset rather than passed on, so that the job's own defaults apply; the
    // anchor is likewise passed only when it differs from bottom-left.
    if (!o.layer.empty()) job.layerText = o.layer;
    if (!o.cell.empty()) job.cellText = o.cell;
    if (o.anchor != "bottom-left") job.anchorText = o.anchor;
    if (!o.offsetNm.empty()) job.offsetText = o.offsetNm;

    switch (o.geometry) {
        case ExportGeometry::Boxes:
            break;
        case ExportGeometry::Polygons:
            ChooseGeometry(job, "--polygons");
            // The limit for polygons is the tool bar's; outlines and smooth outlines get the
            // options' vertexLimit further down.
            job.maxNodesText = bar.maxNodesText;
            break;
        case ExportGeometry::Outlines:
            ChooseGeometry(job, "--outlines");
            break;
        case ExportGeometry::Rectangles:
            ChooseGeometry(job, "--rectangles");
            break;
        case ExportGeometry::Smooth:
            ChooseSmooth(job, o.smoothTolerance);
            break;
        case ExportGeometry::Halftone:
            ChooseHalftone(job, o.halftoneCell);
            ChooseDot(job, o.dot);
            ChooseGrid(job, o.grid);
            // An empty width or space means no rule, so its chooser is not called at all.
            if (!o.minWidthNm.empty()) ChooseMinWidth(job, o.minWidthNm);
            if (!o.minSpaceNm.empty()) ChooseMinSpace(job, o.minSpaceNm);
            job.halftone.byReference = o.dotCells;
            break;
    }
    if (TakesVertexLimit(o.geometry)) job.maxNodesText = o.vertexLimit;
    const bool halftone = o.geometry == ExportGeometry::Halftone;
    // The curve is handed over only where something uses it: halftone dots, or grey levels with
    // dose datatypes. A file name left in the options is otherwise ignored.
    if (!o.curveFile.empty() && (halftone || (levels && o.doseDatatypes)))
        ChooseCurve(job, o.curveFile);

    // The checks come last because they judge the choices in combination; a failure leaves by
    // exception and no job is returned.
    CheckModeOptions(job);
    ResolveLayout(job);
    return job;
}

std::string ExportOptionsProblem(const ExportOptions& options, const ToolBarValues& bar,
                                 LayoutFormat likelyFormat) {
    // With a named format there is a single trial; otherwise the likely format goes first and the
    // other two follow, without repeating it.
    std::vector<LayoutFormat> formats;
    if (const std::optional<LayoutFormat> named = FormatOfName(options.format)) {
        formats.push_back(*named);
    } else {
        formats.push_back(likelyFormat);
        for (LayoutFormat f : {LayoutFormat::Cif, LayoutFormat::Gdsii, LayoutFormat::Oasis})
            if (f != likelyFormat) formats.push_back(f);
    }
    std::string first;
    for (LayoutFormat format : formats) {
        try {
            // The file names are placeholders for the trial. The output's extension and the filter
            // argument both stand for the format being tried.
            const JobOptions job =
                ExportJobOptions(options, bar, "picture.bmp",
                                 std::string("check.") + (format == LayoutFormat::Gdsii   ? "gds"
                                                          : format == LayoutFormat::Oasis ? "oas"
                                                                                          : "cif"),
                                 format);
            // Integer texts are read only when the job runs; their failure
            // is the converter's too.
            if (job.maxNodesText) StrToInt(*job.maxNodesText);
            CheckJob(JobOf(job));
            // One format that passes is enough, even when an earlier one failed, and the message
            // kept so far is dropped.
            return {};
        } catch (const std::exception& error) {
            // Later messages are ignored, so the text returned comes from the likely format, or
            // from the named one.
            if (first.empty()) first = error.what();
        }
    }
    return first;
}

std::string ProblemOption(const std::string& message) {
    if (!message.starts_with("--")) return {};
    // The option name ends at the first of these characters. If there is none, find_first_of gives
    // npos and substr returns the whole message.
    const size_t end = message.find_first_of(" :,'");
    return message.substr(0, end);
}

// --- Settings store ------------------------------------------------------------

namespace {

// Indexed by the enum's numeric value, so the order must match ExportGeometry, and a new geometry
// needs its key at the same position. Storing words keeps saved settings readable if the numbers
// change.
const std::array<const char*, 6> kGeometryKeys = {"boxes",      "polygons", "outlines",
                                                  "rectangles", "smooth",   "halftone"};
// The same rule holds here for the order of ExportMode.
const std::array<const char*, 6> kModeKeys = {"threshold", "floyd-steinberg", "bayer",
                                              "levels",    "levels-at",       "colour-layers"};

// A missing setting arrives as an empty string, matches no key and yields the fallback, as does an
// unknown word. The comparison is case-sensitive.
template <size_t N>
int KeyIndex(const std::array<const char*, N>& keys, const QString& value, int fallback) {
    for (size_t i = 0; i < N; ++i)
        if (value == QLatin1String(keys[i])) return static_cast<int>(i);
    return fallback;
}

}  // namespace

// Each key written here must be read under the same name in ReadExportOptions, or the setting
// silently returns to its default.
void WriteExportOptions(QSettings& store, const ExportOptions& o) {
    store.beginGroup(QStringLiteral("ExportOptions"));
    const auto text = [&](const char* key, const std::string& value) {
        store.setValue(QLatin1String(key), QString::fromStdString(value));
    };
    store.setValue(QStringLiteral("geometry"),
                   QLatin1String(kGeometryKeys[static_cast<size_t>(o.geometry)]));
    text("vertexLimit", o.vertexLimit);
    text("smoothTolerance", o.smoothTolerance);
    text("halftoneCell", o.halftoneCell);
    text("dot", o.dot);
    text("grid", o.grid);
    text("minWidthNm", o.minWidthNm);
    text("minSpaceNm", o.minSpaceNm);
    store.setValue(QStringLiteral("dotCells"), o.dotCells);
    text("curveFile", o.curveFile);
    store.setValue(QStringLiteral("pixelInNm"), o.pixelInNm);
    text("pixelNmX", o.pixelNmX);
    text("pixelNmY", o.pixelNmY);
    text("format", o.format);
    text("layer", o.layer);
    text("cell", o.cell);
    text("anchor", o.anchor);
    text("offsetNm", o.offsetNm);
    store.setValue(QStringLiteral("mode"), QLatin1String(kModeKeys[static_cast<size_t>(o.mode)]));
    store.setValue(QStringLiteral("bayerSize"), o.bayerSize);
    store.setValue(QStringLiteral("levels"), o.levels);
    text("levelsAt", o.levelsAt);
    store.setValue(QStringLiteral("cumulative"), o.cumulative);
    store.setValue(QStringLiteral("layerPerLevel"), o.layerPerLevel);
    store.setValue(QStringLiteral("doseDatatypes"), o.doseDatatypes);
    text("doses", o.doses);
    text("doseTable", o.doseTable);
    text("colourLayers", ColourListText(o.colours));
    // Closes the group, as otherwise the caller's next keys would land inside it.
    store.endGroup();
}

// Starts from the defaults of ExportOptions, and the helpers below overwrite a field only when the
// store has something usable.
ExportOptions ReadExportOptions(QSettings& store) {
    ExportOptions o;
    store.beginGroup(QStringLiteral("ExportOptions"));
    // A stored empty text is valid and replaces the default; only an absent key leaves it.
    const auto text = [&](const char* key, std::string& value) {
        const QVariant stored = store.value(QLatin1String(key));
        if (stored.isValid()) value = stored.toString().toStdString();
    };
    // An absent key and a text that is not a number both leave ok false. The range is not checked
    // here.
    const auto number = [&](const char* key, int32_t& value) {
        bool ok = false;
        const int read = store.value(QLatin1String(key)).toInt(&ok);
        if (ok) value = read;
    };
    const auto flag = [&](const char* key, bool& value) {
        const QVariant stored = store.value(QLatin1String(key));
        if (stored.isValid()) value = stored.toBool();
    };
    o.geometry = static_cast<ExportGeometry>(
        KeyIndex(kGeometryKeys, store.value(QStringLiteral("geometry")).toString(), 0));
    text("vertexLimit", o.vertexLimit);
    text("smoothTolerance", o.smoothTolerance);
    text("halftoneCell", o.halftoneCell);
    text("dot", o.dot);
    text("grid", o.grid);
    text("minWidthNm", o.minWidthNm);
    text("minSpaceNm", o.minSpaceNm);
    flag("dotCells", o.dotCells);
    text("curveFile", o.curveFile);
    flag("pixelInNm", o.pixelInNm);
    text("pixelNmX", o.pixelNmX);
    text("pixelNmY", o.pixelNmY);
    text("format", o.format);
    text("layer", o.layer);
    text("cell", o.cell);
    text("anchor", o.anchor);
    text("offsetNm", o.offsetNm);
    o.mode = static_cast<ExportMode>(
        KeyIndex(kModeKeys, store.value(QStringLiteral("mode")).toString(), 0));
    number("bayerSize", o.bayerSize);
    number("levels", o.levels);
    text("levelsAt", o.levelsAt);
    flag("cumulative", o.cumulative);
    flag("layerPerLevel", o.layerPerLevel);
    flag("doseDatatypes", o.doseDatatypes);
    text("doses", o.doses);
    text("doseTable", o.doseTable);
    std::string list;
    text("colourLayers", list);
    // Commas separate the entries, so a layer name cannot contain one. An empty list gives no
    // entries.
    for (const QString& entry : QString::fromStdString(list).split(',', Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf('=');
        bool ok = false;
        const uint32_t rrggbb = entry.mid(1, eq - 1).toUInt(&ok, 16);
        // In "#1A2B3C=L1" the equals sign is at index 7. An entry without one gives -1 and is
        // skipped like any other malformed entry, while the rest are still read.
        if (eq != 7 || !entry.startsWith('#') || !ok) continue;
        // The casts keep the low byte of each shift, so 0x1A2B3C splits into 1A, 2B and 3C; Rgb
        // packs them back into the order ColourListText expects.
        o.colours.push_back({Rgb(static_cast<uint8_t>(rrggbb >> 16),
                                 static_cast<uint8_t>(rrggbb >> 8), static_cast<uint8_t>(rrggbb)),
                             entry.mid(eq + 1).toStdString()});
    }
    store.endGroup();
    return o;
}

}  // namespace pixoran
