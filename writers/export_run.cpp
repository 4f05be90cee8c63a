#include "pixoran/writers/export_run.h"

#include <algorithm>
#include <climits>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/core/output_file.h"
#include "pixoran/geometry/polygon_tracer.h"
#include "pixoran/writers/cif_format.h"

namespace pixoran {

namespace {

void CheckCoordinateRange(const PreviewRaster& preview, int32_t pixelSizeUm) {
    const int64_t edge = int64_t{pixelSizeUm} * 100;
    const int64_t largest = int64_t{std::max(preview.Width(), preview.Height())} * edge;
    if (largest > INT32_MAX) {
        throw EExportError("The picture is too large for a pixel size of " + IntToStr(pixelSizeUm) +
                           " um: its largest coordinate, " + std::to_string(largest) +
                           " CIF units, exceeds 2147483647");
    }
}

void WriteBoxes(const PreviewRaster& preview, CifWriter& writer, const ProgressStep& progress) {
    const int32_t width = preview.Width();
    const int32_t height = preview.Height();
    const int32_t edge = writer.PixelEdge();
    ProgressCounter counter(height);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = preview.Row(r);
        writer.BeginRow((height - r) * edge - edge / 2);
        int32_t c = 0;
        while (c < width) {
            // Skip background, then measure the run of feature pixels.
            while (c < width && row[3 * static_cast<size_t>(c)] != 0) ++c;
            if (c == width) break;
            const int32_t s = c;
            while (c < width && row[3 * static_cast<size_t>(c)] == 0) ++c;
            writer.WriteRowRun(s, c);
        }
        if (counter.RowDone() && progress)
            progress(static_cast<int32_t>(int64_t{r} * 100 / height));
    }
}

void WritePolygons(const PreviewRaster& preview, const ConversionSettings& settings,
                   std::unique_ptr<uint8_t[]> mask, CifWriter& writer,
                   const ProgressStep& progress) {
    const int32_t width = preview.Width();
    const int32_t height = preview.Height();
    ProgressCounter counter(height);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = preview.Row(r);
        uint8_t* cells =
            mask.get() + static_cast<size_t>(height - 1 - r) * static_cast<size_t>(width);
        for (int32_t c = 0; c < width; ++c) cells[c] = row[3 * static_cast<size_t>(c)] == 0;
        if (counter.RowDone() && progress) progress(static_cast<int32_t>(int64_t{r} * 20 / height));
    }
    TracePolygons(mask.get(), width, height, settings.MaxPolygonNodes, writer, [&](int32_t i) {
        if (counter.RowDone() && progress)
            progress(static_cast<int32_t>(20 + int64_t{i} * 80 / height));
    });
}

}  // namespace

void ExportCif(const PreviewRaster& preview, const ConversionSettings& settings,
               const std::string& fileName, const ProgressStep& progress) {
    CheckCoordinateRange(preview, settings.PixelSizeUm);
    // The mask is taken before the file is opened, so that running out of
    // memory leaves no file behind.
    std::unique_ptr<uint8_t[]> mask;
    if (settings.UsePolygons)
        mask = AllocateBytes(static_cast<size_t>(preview.Width()) *
                             static_cast<size_t>(preview.Height()));

    OutputFile file(fileName);
    CifWriter writer(file);
    writer.WriteHeader(settings.PixelSizeUm);
    if (settings.UsePolygons)
        WritePolygons(preview, settings, std::move(mask), writer, progress);
    else
        WriteBoxes(preview, writer, progress);
    writer.WriteEnd();
    file.Commit();
}

}  // namespace pixoran
