#include "pixoran/writers/export_run.h"

#include <algorithm>
#include <climits>
#include <new>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/core/output_file.h"
#include "pixoran/geometry/polygon_tracer.h"
#include "pixoran/writers/layout_writer.h"

namespace pixoran {

namespace {

// Room for the runs of one row: at most one run per two columns, rounded up.
size_t RunRoom(int32_t width) { return (static_cast<size_t>(width) + 1) / 2; }

void WriteBoxes(const PreviewRaster& preview, RowRun* runs, GeometrySink& sink,
                const ProgressStep& progress) {
    const int32_t width = preview.Width();
    const int32_t height = preview.Height();
    ProgressCounter counter(height);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = preview.Row(r);
        int32_t count = 0;
        int32_t c = 0;
        while (c < width) {
            // Skip background, then measure the run of feature pixels.
            while (c < width && row[3 * static_cast<size_t>(c)] != 0) ++c;
            if (c == width) break;
            const int32_t s = c;
            while (c < width && row[3 * static_cast<size_t>(c)] == 0) ++c;
            runs[count++] = RowRun{s, c};
        }
        if (count > 0) sink.WriteRowRuns(height - 1 - r, runs, count);
        if (counter.RowDone() && progress)
            progress(static_cast<int32_t>(int64_t{r} * 100 / height));
    }
}

void WritePolygons(const PreviewRaster& preview, int32_t budget, std::unique_ptr<uint8_t[]> mask,
                   GeometrySink& sink, const ProgressStep& progress) {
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
    TracePolygons(mask.get(), width, height, budget, sink, [&](int32_t i) {
        if (counter.RowDone() && progress)
            progress(static_cast<int32_t>(20 + int64_t{i} * 80 / height));
    });
}

}  // namespace

int32_t NodeBudgetFor(LayoutFormat format, int32_t budget) {
    return std::min(budget, LargestNodeBudget(format));
}

void ExportLayout(const PreviewRaster& preview, const ConversionSettings& settings,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress) {
    const LayoutPlan plan =
        PlanLayout(layout, preview.Width(), preview.Height(), settings.PixelSizeUm);
    // The mask (or the row's runs) is taken before the file is opened, so
    // that running out of memory leaves no file behind.
    std::unique_ptr<uint8_t[]> mask;
    std::unique_ptr<RowRun[]> runs;
    if (settings.UsePolygons) {
        mask = AllocateBytes(static_cast<size_t>(preview.Width()) *
                             static_cast<size_t>(preview.Height()));
    } else {
        const size_t room = RunRoom(preview.Width());
        if (room > AllocationLimit() / sizeof(RowRun)) throw EOutOfMemory();
        runs.reset(new (std::nothrow) RowRun[room]);
        if (!runs) throw EOutOfMemory();
    }

    OutputFile file(fileName);
    const std::unique_ptr<LayoutWriter> writer = OpenLayoutWriter(plan, file);
    writer->SelectLayer(0);
    if (settings.UsePolygons)
        WritePolygons(preview, NodeBudgetFor(plan.format, settings.MaxPolygonNodes),
                      std::move(mask), *writer, progress);
    else
        WriteBoxes(preview, runs.get(), *writer, progress);
    writer->Finish();
    file.Commit();
}

void ExportCif(const PreviewRaster& preview, const ConversionSettings& settings,
               const std::string& fileName, const ProgressStep& progress) {
    ExportLayout(preview, settings, LayoutSettings{}, fileName, progress);
}

}  // namespace pixoran
