/*
 * Carries a picture through a mask mode into a layout file, either streamed from the reader or
 * from a raster in memory once its preview has been written. Both ways split on IsSingleMask: a
 * single mask leaves as cells through ExportLayout, several layers leave as tones through
 * ExportLayers. When a progress callback is given, it receives 0 just before the export begins.
 */
#include "pixoran/cli/mode_export.h"

#include <memory>
#include <utility>

#include "pixoran/core/errors.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_writer.h"

namespace pixoran {

PreviewRaster LoadPictureForPreview(const ConvertOptions& options,
                                    const std::function<void()>& readSettings) {
    const std::unique_ptr<PictureRows> rows = OpenPictureRows(options.input);
    try {
        CheckPictureFits(rows->Width(), rows->Height(), options.preview);
    } catch (const EExportError&) {
        // An error thrown here replaces the size error, so the rethrow below is reached only when
        // the settings are good.
        readSettings();
        throw;
    }
    PreviewRaster picture = ReadWholePicture(*rows);
    readSettings();
    return picture;
}

void ExportModeRows(std::unique_ptr<PictureRows> rows, const MaskMode& mode,
                    const ConvertOptions& options, const ConversionSettings& settings,
                    const ProgressStep& progress) {
    if (IsSingleMask(mode)) {
        PictureCellRows cells(std::move(rows), std::make_unique<ModeCellStage>(mode));
        if (progress) progress(0);
        ExportLayout(cells, settings, options.geometry, options.layout, options.output, progress);
    } else {
        PictureToneRows tones(std::move(rows), mode);
        if (progress) progress(0);
        ExportLayers(tones, ModeLayers(mode), settings, options.geometry, options.layout,
                     options.output, progress);
    }
}

void ExportModeWithPreview(PreviewRaster& picture, const MaskMode& mode,
                           const ConvertOptions& options, const ConversionSettings& settings,
                           const ProgressStep& progress) {
    if (IsSingleMask(mode)) {
        // Source and target are the same raster, so the picture's own values are gone after this
        // call.
        ModePreview(picture, mode, picture);
        WritePicture(picture, options.preview);
        if (progress) progress(0);
        ExportLayout(picture, settings, options.geometry, options.layout, options.output, progress);
        return;
    }
    {
        // The block ends this raster's life before the layers are exported, leaving only the
        // picture in memory.
        PreviewRaster preview;
        ModePreview(picture, mode, preview);
        WritePicture(preview, options.preview);
    }
    RasterToneRows tones(picture, mode);
    if (progress) progress(0);
    ExportLayers(tones, ModeLayers(mode), settings, options.geometry, options.layout,
                 options.output, progress);
}

}  // namespace pixoran
