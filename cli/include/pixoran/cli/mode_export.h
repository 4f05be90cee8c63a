// The export of a picture through a mask mode other than the threshold
// (dithers, grey levels, colour layers), as the converter makes it. The
// converter and the Python module both call these, so that the same picture
// and options give the same file from either.
#pragma once

#include <functional>
#include <memory>

#include "pixoran/cli/convert_options.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/preview_raster.h"
#include "pixoran/imaging/picture_rows.h"
#include "pixoran/writers/export_run.h"

namespace pixoran {

// Loads options.input whole for a run that also writes options.preview, then
// calls readSettings: the picture's errors come before the settings', as the
// window meets them. A preview too large for its file format is refused as
// soon as the header gives the picture's size (after the settings' errors),
// without reading a picture that could not be written.
PreviewRaster LoadPictureForPreview(const ConvertOptions& options,
                                    const std::function<void()>& readSettings);

// Streams `rows` into options.output: a single mask (the dithers) through the
// mode's cell stage, a row at a time; layers through the tones of the whole
// picture (one byte a pixel), each layer in turn. `mode` is ModeOf(options,
// settings). Throws what ExportLayout and ExportLayers throw.
void ExportModeRows(std::unique_ptr<PictureRows> rows, const MaskMode& mode,
                    const ConvertOptions& options, const ConversionSettings& settings,
                    const ProgressStep& progress);

// As the window saves: the mode's preview of the loaded `picture` is written
// to options.preview, then the export. A single mask is made from the preview
// itself, so `picture` is turned into it in place; layers come from the
// picture's tones, and `picture` stays as it was.
void ExportModeWithPreview(PreviewRaster& picture, const MaskMode& mode,
                           const ConvertOptions& options, const ConversionSettings& settings,
                           const ProgressStep& progress);

}  // namespace pixoran
