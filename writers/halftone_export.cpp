// The export of halftone dots: a grey field streamed through HalftoneDots
// into the layout writer.
#include <utility>

#include "pixoran/core/memory.h"
#include "pixoran/core/output_file.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_writer.h"

namespace pixoran {

void ExportHalftone(ToneRowSource& field, HalftoneOptions options, int32_t pixelSizeUm,
                    const LayoutSettings& layout, const std::string& fileName,
                    const ProgressStep& progress) {
    const int32_t width = field.Width();
    const int32_t height = field.Height();
    const LayoutPlan plan = PlanLayout(layout, width, height, pixelSizeUm);
    options.unitsX = plan.edgeX;
    options.unitsY = plan.edgeY;
    // The dots keep two sums per column: refused before the file is touched
    // when the limit does not allow them.
    CheckAllocation(2 * (static_cast<size_t>(width) + 1) * sizeof(uint64_t));
    OutputFile file(fileName);
    const std::unique_ptr<LayoutWriter> writer = OpenLayoutWriter(plan, file);
    writer->SelectLayer(0);
    HalftoneDots dots(width, height, std::move(options), *writer);
    const ProgressRange whole(progress);
    ProgressCounter counter(height);
    for (int32_t r = 0; r < height; ++r) {
        dots.AddRow(field.NextRow());
        if (counter.RowDone()) whole.Report(r, height);
    }
    writer->Finish();
    file.Commit();
}

}  // namespace pixoran
