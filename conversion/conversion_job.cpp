/*
 * Turns a job into a layout file, with an optional preview picture and dose table. RunJob checks
 * the job, sets the memory limit and picks a path by the source: a picture file, pixels in memory
 * or a finished mask. Halftones leave for RunHalftone; the other paths read the job's texts with
 * SettingsOf, wrap the source as rows of cells, tones or brightness and hand those to the matching
 * export. A preview is written before the export starts, and its raster or the picture's then
 * feeds the export, because the source rows are read only once.
 */
#include "pixoran/conversion/conversion_job.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "halftone_job.h"
#include "pixoran/core/cell_rows.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/core/tone_rows.h"
#include "pixoran/imaging/brightness_rows.h"
#include "pixoran/imaging/cell_stage.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_rows.h"
#include "pixoran/imaging/picture_writer.h"
#include "pixoran/imaging/threshold.h"

namespace pixoran {

namespace {

// Thrown through the export when the job's progress says stop; the output
// file is abandoned on the way out.
struct RunStopped {};

// The settings the export takes, from the job's texts: the pixel size and
// the node budget, lowered to what the format holds, with the notice of that.
ConversionSettings SettingsOf(const ConversionJob& job, const JobNotice& notice) {
    ConversionSettings settings;
    // The pixel size is read before the node budget, so its error is the one reported when both
    // texts are bad.
    settings.PixelSizeUm = PixelSizeUmOfText(job.pixelSizeText);
    settings.ThresholdLevel = job.mode.threshold;
    settings.Invert = job.mode.invert;
    settings.UsePolygons = job.geometry == ExportGeometry::Polygons;
    settings.MaxPolygonNodes = NodeBudgetOfText(job.maxNodesText);

    const LayoutFormat format = job.layout.format;
    std::string text;
    // The budget counts one more than the points the format holds. With GDSII, at most 8190
    // points, a request for 30000 nodes comes back as 8191 and is lowered with a notice; a request
    // for 200 stays 200 and nothing is said.
    const int32_t budget = NodeBudgetFor(format, settings.MaxPolygonNodes);
    if (settings.UsePolygons && budget != settings.MaxPolygonNodes) {
        text = std::string(FormatName(format)) + " holds at most " +
               std::to_string(MaxPolygonPoints(format)) +
               " points in a polygon: the node budget is lowered from " +
               std::to_string(settings.MaxPolygonNodes) + " to " + std::to_string(budget);
        settings.MaxPolygonNodes = budget;
    }
    // Unlike the polygon budget, this limit is only reported here and not stored in the settings:
    // SmoothPlanOf works it out again for smooth outlines, and the export lowers it for plain
    // ones. A job has one geometry, so at most one of the two texts is ever made.
    const int32_t vertexLimit = OutlineVertexLimit(format, settings.MaxPolygonNodes);
    if ((job.geometry == ExportGeometry::Outlines || job.geometry == ExportGeometry::Smooth) &&
        vertexLimit != settings.MaxPolygonNodes)
        text = std::string(FormatName(format)) + " holds at most " + std::to_string(vertexLimit) +
               " points in a polygon: the vertex limit of the outlines is lowered from " +
               std::to_string(settings.MaxPolygonNodes) + " to " + std::to_string(vertexLimit);
    // The lowering above takes effect even when the caller passed no notice function.
    if (!text.empty() && notice) notice(text);
    return settings;
}

void Export(CellRowSource& cells, const ConversionJob& job, const ConversionSettings& settings,
            const ProgressStep& progress) {
    // The step may throw RunStopped, so a caller can stop the job here before ExportLayout is
    // entered. It needs no test for an empty function, because RunJob passes a step that does this
    // test itself.
    progress(0);
    ExportLayout(cells, settings, job.geometry, job.layout, job.output, progress);
}

void ExportTones(ToneRowSource& tones, const ConversionJob& job, const ConversionSettings& settings,
                 const ProgressStep& progress) {
    progress(0);
    ExportLayers(tones, ModeLayers(job.mode), settings, job.geometry, job.layout, job.output,
                 progress);
}

// Picture rows straight through the mode into the export.
void ExportRows(std::unique_ptr<PictureRows> rows, const ConversionJob& job,
                const ConversionSettings& settings, const ProgressStep& progress) {
    const MaskMode& mode = job.mode;
    if (IsSingleMask(mode)) {
        std::unique_ptr<CellStage> stage;
        if (mode.kind == MaskModeKind::Threshold)
            stage = std::make_unique<ThresholdStage>(mode.threshold, mode.invert);
        else
            stage = std::make_unique<ModeCellStage>(mode);
        PictureCellRows cells(std::move(rows), std::move(stage));
        Export(cells, job, settings, progress);
    } else {
        PictureToneRows tones(std::move(rows), mode);
        ExportTones(tones, job, settings, progress);
    }
}

// The whole picture in `picture`: the preview is written first, then the
// export. A single mask is made in place; the picture needs no copy.
void ExportWithPreview(PreviewRaster& picture, const ConversionJob& job,
                       const ConversionSettings& settings, const ProgressStep& progress) {
    const MaskMode& mode = job.mode;
    if (IsSingleMask(mode)) {
        // From here on the raster holds the mask instead of the picture. The preview file and the
        // exported cells both come from these pixels, so they cannot differ.
        if (mode.kind == MaskModeKind::Threshold)
            ThresholdInPlace(picture, mode.threshold, mode.invert);
        else
            ModePreview(picture, mode, picture);
        WritePicture(picture, job.preview);
        PreviewCellRows cells(picture);
        Export(cells, job, settings, progress);
        return;
    }
    {
        // RasterToneRows below still needs the picture's tones, so the preview gets a raster of
        // its own, which is freed at the end of the block before the export.
        PreviewRaster preview;
        ModePreview(picture, mode, preview);
        WritePicture(preview, job.preview);
    }
    RasterToneRows tones(picture, mode);
    ExportTones(tones, job, settings, progress);
}

// The preview of cells: black for the features, white elsewhere.
PreviewRaster PreviewOfCells(CellRowSource& cells) {
    PreviewRaster raster(cells.Width(), cells.Height());
    // White goes everywhere first, so the loop has to touch only the runs of features.
    raster.Fill(255);
    for (int32_t y = 0; y < cells.Height(); ++y) {
        uint8_t* pixels = raster.Row(y);
        ForEachCellRun(cells.NextRow(), cells.Width(), [pixels](int32_t s, int32_t e) {
            // A run covers the cells from s up to but not including e, at three bytes a pixel: s =
            // 2 and e = 5 clear nine bytes from byte 6 on.
            std::memset(pixels + 3 * s, 0, 3 * static_cast<size_t>(e - s));
        });
    }
    return raster;
}

// Cells with a preview: the preview of the cells is written, and the export
// reads them back from it rather than from the source a second time.
void ExportWithCellPreview(CellRowSource& cells, const ConversionJob& job,
                           const ConversionSettings& settings, const ProgressStep& progress) {
    // This allocates a raster of the full size, so callers run CheckPictureFits first and a size
    // the preview's format cannot hold is refused before that.
    const PreviewRaster preview = PreviewOfCells(cells);
    WritePicture(preview, job.preview);
    PreviewCellRows previewCells(preview);
    Export(previewCells, job, settings, progress);
}

// Smooth outlines: the grey field (inverted with --invert, so that the
// region always lies below its levels), the levels and each layer's region.
struct SmoothPlan {
    bool inverted = false;
    SmoothLayers layers;
};

SmoothPlan SmoothPlanOf(const ConversionJob& job, const ConversionSettings& settings) {
    SmoothPlan plan;
    const MaskMode& mode = job.mode;
    SmoothLayers& layers = plan.layers;
    layers.tolerancePx = job.smoothTolerancePx;
    layers.maxVertices = OutlineVertexLimit(job.layout.format, settings.MaxPolygonNodes);
    if (job.source == JobSource::Mask) {
        // Iso-lines lie half a grey value below their level, so 128 puts the line at 127.5, midway
        // between the two mask values. The plan's inverted flag stays false for a mask.
        layers.levels = {128};  // the mask's features are 0, the rest 255
        layers.regions = {{-1, 0}};
        return plan;
    }
    plan.inverted = mode.invert;
    if (mode.kind == MaskModeKind::GreyLevels) {
        // Band k begins at edge e_k (the iso-line e_k - 0.5 between pixel
        // values); layer k holds band k - 1, or with cumulative layers every
        // band below k.
        layers.levels = GreyLevelEdges(mode);
        const auto n = static_cast<int32_t>(layers.levels.size()) + 1;
        // A region is a pair of indexes into the levels, lower and upper, where -1 means no lower
        // bound. Levels 64, 128 and 192 give n = 4 and three layers: {-1, 0}, {0, 1} and {1, 2},
        // or with cumulative {-1, 0}, {-1, 1} and {-1, 2}. The brightest band, from 192 up, gets
        // no layer.
        for (int32_t k = 1; k < n; ++k)
            layers.regions.emplace_back(mode.cumulative ? -1 : k - 2, k - 1);
        // Separate bands meet at a common level, as {-1, 0} and {0, 1} do at index 0; cumulative
        // regions lie inside one another instead.
        layers.shared = !mode.cumulative;
        return plan;
    }
    // Threshold t: black where v <= t, or with invert where 255 - v < 255 - t.
    layers.levels = {mode.invert ? 255 - mode.threshold : mode.threshold + 1};
    layers.regions = {{-1, 0}};
    return plan;
}

// The preview of smooth outlines is the mode's own, made from a copy so that
// the picture's grey values stay for the field.
void WriteSmoothPreview(const PreviewRaster& picture, const ConversionJob& job) {
    PreviewRaster preview;
    if (job.mode.kind == MaskModeKind::Threshold) {
        preview = picture.Clone();
        ThresholdInPlace(preview, job.mode.threshold, job.mode.invert);
    } else {
        ModePreview(picture, job.mode, preview);
    }
    WritePicture(preview, job.preview);
}

void ExportSmoothOf(ToneRowSource& field, const SmoothPlan& plan, const ConversionJob& job,
                    const ConversionSettings& settings, const ProgressStep& progress) {
    progress(0);
    // Of the settings only the pixel size is passed on; the vertex limit already travels in the
    // plan's layers.
    ExportSmooth(field, plan.layers, settings.PixelSizeUm, job.layout, job.output, progress);
}

// The picture read whole for its preview, as the window reads it; a picture
// too large for the preview's format is refused first, but after the texts,
// whose errors come first.
PreviewRaster ReadForPreview(std::unique_ptr<PictureRows> rows, const ConversionJob& job,
                             const JobNotice& notice) {
    try {
        CheckPictureFits(rows->Width(), rows->Height(), job.preview);
    } catch (const EExportError&) {
        // Called only for the errors it may throw, and its result is dropped. If the texts are
        // good, the size error follows; a notice about a lowered limit may then come before it.
        SettingsOf(job, notice);
        throw;
    }
    // The reader is owned by this function and is released once the raster is filled, so it is not
    // held during the export.
    return ReadWholePicture(*rows);
}

void RunSmooth(std::unique_ptr<PictureRows> rows, const ConversionJob& job, const JobNotice& notice,
               const ProgressStep& progress) {
    if (job.preview.empty()) {
        // Without a preview the rows are pulled while the export runs, so a bad settings text is
        // reported before damage further down the picture.
        const ConversionSettings settings = SettingsOf(job, notice);
        const SmoothPlan plan = SmoothPlanOf(job, settings);
        PictureBrightnessRows field(std::move(rows), plan.inverted);
        ExportSmoothOf(field, plan, job, settings, progress);
        return;
    }
    // The whole picture is read before the settings, so an error in its data comes ahead of one in
    // the texts. The raster must outlive the field below, which takes its brightness from it.
    const PreviewRaster picture = ReadForPreview(std::move(rows), job, notice);
    const ConversionSettings settings = SettingsOf(job, notice);
    const SmoothPlan plan = SmoothPlanOf(job, settings);
    WriteSmoothPreview(picture, job);
    RasterBrightnessRows field(picture, plan.inverted);
    ExportSmoothOf(field, plan, job, settings, progress);
}

void RunFile(const ConversionJob& job, const JobNotice& notice, const ProgressStep& progress) {
    // A damaged picture that still reads is converted as it reads, and the
    // user told what was made up.
    LoadOptions options;
    options.background = job.background;
    if (notice) {
        // Both callbacks hold job and notice by reference. That holds up because the caller owns
        // the two and the reader does not outlive this call. Without a notice function they stay
        // unset.
        options.onDamage = [&](const std::string& what) {
            notice(PathForMessage(job.input) + ": " + what);
        };
        // A given background already decides what transparent pixels become, so there is nothing
        // to tell the user.
        if (!job.background)
            options.onTransparency = [&](const std::string& how) {
                notice(PathForMessage(job.input) + ": transparent pixels are " + how +
                       "; --background white or #RRGGBB blends them over another colour");
            };
    }
    // Opening comes before any settings text is read, so a file that cannot be opened is reported
    // first.
    std::unique_ptr<PictureRows> rows = OpenPictureRows(job.input, options);
    // CheckHalftoneJob has already refused a preview, and the node budget is not used, so this
    // path skips both the preview and SettingsOf.
    if (job.geometry == ExportGeometry::Halftone)
        return RunHalftone(std::move(rows), job, progress);
    if (job.geometry == ExportGeometry::Smooth) {
        RunSmooth(std::move(rows), job, notice, progress);
        return;
    }
    if (job.preview.empty()) {
        const ConversionSettings settings = SettingsOf(job, notice);
        ExportRows(std::move(rows), job, settings, progress);
        return;
    }
    PreviewRaster picture = ReadForPreview(std::move(rows), job, notice);
    const ConversionSettings settings = SettingsOf(job, notice);
    ExportWithPreview(picture, job, settings, progress);
}

void RunPicture(const ConversionJob& job, const JobNotice& notice, const ProgressStep& progress) {
    PictureView pixels = job.pixels;
    // The job is const, so the background is set in a local view; it is 0 when the job gives none.
    pixels.background = job.background.value_or(0);
    if (job.geometry == ExportGeometry::Halftone)
        return RunHalftone(std::make_unique<PictureViewRows>(pixels), job, progress);
    if (job.geometry == ExportGeometry::Smooth) {
        if (!job.preview.empty()) CheckPictureFits(pixels.width, pixels.height, job.preview);
        RunSmooth(std::make_unique<PictureViewRows>(pixels), job, notice, progress);
        return;
    }
    // The texts are read before the preview's size is checked below, which keeps the order of
    // errors that ReadForPreview gives for files.
    const ConversionSettings settings = SettingsOf(job, notice);
    const MaskMode& mode = job.mode;
    if (job.preview.empty()) {
        if (mode.kind == MaskModeKind::Threshold) {
            PictureViewCellRows cells(pixels, mode.threshold, mode.invert);
            Export(cells, job, settings, progress);
        } else {
            ExportRows(std::make_unique<PictureViewRows>(pixels), job, settings, progress);
        }
        return;
    }
    CheckPictureFits(pixels.width, pixels.height, job.preview);
    if (mode.kind == MaskModeKind::Threshold) {
        // The preview of the cells holds all the export needs: no copy of
        // the picture itself.
        PictureViewCellRows cells(pixels, mode.threshold, mode.invert);
        ExportWithCellPreview(cells, job, settings, progress);
    } else {
        PictureViewRows rows(pixels);
        // The other modes need the picture's own values to make their mask or layers, so the rows
        // are gathered into a raster that ExportWithPreview may overwrite.
        PreviewRaster picture = ReadWholePicture(rows);
        ExportWithPreview(picture, job, settings, progress);
    }
}

void RunMask(const ConversionJob& job, const JobNotice& notice, const ProgressStep& progress) {
    const ConversionSettings settings = SettingsOf(job, notice);
    MaskViewRows cells(job.pixels);
    if (job.geometry == ExportGeometry::Smooth) {
        const SmoothPlan plan = SmoothPlanOf(job, settings);
        if (job.preview.empty()) {
            // The field draws its rows from cells, so cells must outlive it and must not be read
            // by anything else meanwhile.
            MaskBrightnessRows field(cells, false);
            ExportSmoothOf(field, plan, job, settings, progress);
            return;
        }
        CheckPictureFits(job.pixels.width, job.pixels.height, job.preview);
        const PreviewRaster preview = PreviewOfCells(cells);
        WritePicture(preview, job.preview);
        // PreviewOfCells used up the rows of the mask, but its raster holds 0 for features and 255
        // elsewhere, the very values that level 128 separates, so it can serve as the field.
        RasterBrightnessRows field(preview, false);
        ExportSmoothOf(field, plan, job, settings, progress);
        return;
    }
    if (job.preview.empty()) {
        Export(cells, job, settings, progress);
        return;
    }
    CheckPictureFits(job.pixels.width, job.pixels.height, job.preview);
    ExportWithCellPreview(cells, job, settings, progress);
}

}  // namespace

const char* ModeOptionName(MaskModeKind kind) {
    switch (kind) {
        case MaskModeKind::Threshold:
            return "";
        case MaskModeKind::Bayer:
        case MaskModeKind::FloydSteinberg:
            return "--dither";
        case MaskModeKind::GreyLevels:
            return "--levels";
        case MaskModeKind::ColourLayers:
            return "--colour-layers";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

const char* ModeOptionName(const MaskMode& mode) {
    // Grey levels can be chosen by two options, and only the mode's edges tell which one. The
    // overload for a kind cannot see them and answers --levels.
    if (mode.kind == MaskModeKind::GreyLevels && !mode.levelEdges.empty()) return "--levels-at";
    return ModeOptionName(mode.kind);
}

double ParseSmoothTolerance(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The end check refuses trailing text: "0.5px" stops at the p, and "1e0" at the e, since the
    // fixed format takes no exponent. The range test is negated so that "nan", which from_chars
    // accepts, fails it too.
    if (text.empty() || ec != std::errc{} || ptr != end || !(value >= 0.05 && value <= 10))
        throw UsageError{"--smooth takes a tolerance in pixels from 0.05 to 10, not '" +
                         std::string(text) + "'"};
    return value;
}

// Throws for the first problem found, before any file is opened, so the order of the checks
// decides which message the user sees.
void CheckJob(const ConversionJob& job) {
    if (job.geometry == ExportGeometry::Halftone) CheckHalftoneJob(job);
    if (job.geometry == ExportGeometry::Smooth) {
        if (job.mode.kind != MaskModeKind::Threshold && job.mode.kind != MaskModeKind::GreyLevels)
            throw UsageError{std::string("--smooth follows the grey values, which ") +
                             ModeOptionName(job.mode.kind) + " does not keep"};
        // A job may be filled in without ParseSmoothTolerance, so the range is tested again; the
        // negated form also refuses NaN.
        if (!(job.smoothTolerancePx >= 0.05 && job.smoothTolerancePx <= 10))
            throw UsageError{"--smooth takes a tolerance in pixels from 0.05 to 10"};
    }
    if (const std::string problem = LayoutSettingsProblem(job.layout); !problem.empty())
        throw UsageError{problem};
    if (job.source == JobSource::Mask && job.mode.kind != MaskModeKind::Threshold)
        throw UsageError{std::string(ModeOptionName(job.mode)) +
                         " makes its mask from a picture: give the picture, not a mask"};
    if (const std::string problem = MaskModeProblem(job.mode); !problem.empty())
        throw UsageError{problem};
    if (!job.doseTable.empty() &&
        (job.mode.kind != MaskModeKind::GreyLevels ||
         job.bandDoses.size() != static_cast<size_t>(ModeLayerCount(job.mode))))
        throw UsageError{"a dose table needs grey levels and one dose per band"};
    // Only too few layers are refused; extra ones may stand in the layout. MaskModeProblem has
    // passed by now, so the count comes from a mode with valid parameters.
    if (job.layout.layers.size() < static_cast<size_t>(ModeLayerCount(job.mode)))
        throw UsageError{"the layout names " + std::to_string(job.layout.layers.size()) +
                         " layers, but the mode writes " +
                         std::to_string(ModeLayerCount(job.mode))};
}

bool RunJob(const ConversionJob& job, const JobProgress& progress, const JobNotice& notice) {
    CheckJob(job);
    std::optional<ThreadAllocationLimit> limit;
    // The limit lives until RunJob returns, so it spans the dose table as well as the export; 0
    // means that none is set.
    if (job.memoryLimit != 0) limit.emplace(job.memoryLimit);
    // The exports know no return value for stopping, so a false from the caller becomes an
    // exception that unwinds through them. An empty progress function never stops the job.
    const ProgressStep step = [&progress](int32_t position) {
        if (progress && !progress(position)) throw RunStopped{};
    };
    try {
        switch (job.source) {
            case JobSource::File:
                RunFile(job, notice, step);
                break;
            case JobSource::Picture:
                RunPicture(job, notice, step);
                break;
            case JobSource::Mask:
                RunMask(job, notice, step);
                break;
        }
    } catch (const RunStopped&) {
        // Only a stop ends here; other errors pass on to the caller. A preview that was already
        // written stays on disk.
        return false;
    }
    // Written last, so a stopped or failed export leaves no new table behind.
    if (!job.doseTable.empty()) WriteDoseTable(job);
    return true;
}

}  // namespace pixoran
