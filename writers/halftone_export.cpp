// The export of halftone dots: a grey field streamed through HalftoneDots
// into the layout writer.
#include <algorithm>
#include <string>
#include <utility>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/core/output_file.h"
#include "pixoran/writers/export_run.h"
#include "pixoran/writers/layout_writer.h"

namespace pixoran {

void ExportHalftone(ToneRowSource& field, HalftoneOptions options, const HalftoneRules& rules,
                    int32_t pixelSizeUm, const LayoutSettings& layout, const std::string& fileName,
                    const ProgressStep& progress) {
    const int32_t width = field.Width();
    const int32_t height = field.Height();
    LayoutPlan plan = PlanLayout(layout, width, height, pixelSizeUm);
    if (options.byReference && plan.format == LayoutFormat::Cif)
        throw EExportError(
            "Halftone dots by reference need GDSII or OASIS: CIF files are written flat");
    plan.cellsByReference = options.byReference;
    plan.fineCopies = true;
    options.unitsX = plan.edgeX;
    options.unitsY = plan.edgeY;
    if (rules.minWidthNm > 0 || rules.minSpaceNm > 0) {
        // Database units are square: edgeX units span pixelNmX nm. A rule
        // between two units is rounded up, so that it still holds.
        const auto units = [&](int64_t nm) {
            return (nm * plan.edgeX + plan.pixelNmX - 1) / plan.pixelNmX;
        };
        options.minWidth = units(rules.minWidthNm);
        options.minSpace = units(rules.minSpaceNm);
        const int64_t needed = 2 * std::max({options.minWidth, options.minSpace, int64_t{1}});
        const int64_t cell = options.cellPx * std::min(plan.edgeX, plan.edgeY);
        if (cell < needed) {
            const int64_t nmPerUnit = plan.pixelNmX / plan.edgeX;
            throw EExportError("Halftone cells of " + std::to_string(cell * nmPerUnit) +
                               " nm are too small for the design rules: they need at least " +
                               std::to_string(needed * nmPerUnit) + " nm");
        }
    }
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
