/*
 * Makes the writer that fits the plan's format and has it write its header before handing it over,
 * so the caller can go straight on to SelectLayer.
 */
#include "pixoran/writers/layout_writer.h"

#include "pixoran/writers/cif_format.h"
#include "pixoran/writers/gdsii_format.h"
#include "pixoran/writers/oasis_format.h"

namespace pixoran {

std::unique_ptr<LayoutWriter> OpenLayoutWriter(const LayoutPlan& plan, OutputSink& sink) {
    switch (plan.format) {
        case LayoutFormat::Gdsii: {
            auto writer = std::make_unique<GdsWriter>(sink);
            writer->WriteHeader(plan);
            return writer;
        }
        case LayoutFormat::Oasis: {
            auto writer = std::make_unique<OasisWriter>(sink);
            writer->WriteHeader(plan);
            return writer;
        }
        // Every format other than the two above is written as CIF, matching the default in
        // FormatName.
        default: {
            auto writer = std::make_unique<CifWriter>(sink);
            writer->WriteHeader(plan);
            return writer;
        }
    }
}

}  // namespace pixoran
