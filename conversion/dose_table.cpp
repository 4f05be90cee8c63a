// The dose table written beside a layout of grey levels on dose datatypes.
#include <charconv>
#include <string>

#include "pixoran/conversion/conversion_job.h"
#include "pixoran/core/output_file.h"

namespace pixoran {

namespace {

void AppendInteger(std::string& text, int64_t value) {
    // The longest int64_t takes 20 characters with its sign. No terminating zero is written, so
    // the text is appended up to the returned end.
    char digits[24];
    const auto printed = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, printed.ptr);
}

}  // namespace

std::string DoseTableText(const ConversionJob& job) {
    std::string text = "layer\tdatatype\tdose\tlowest\thighest\n";
    // Stops at the shorter of the two lists, since a layout may name more layers than there are
    // doses.
    for (size_t k = 0; k < job.bandDoses.size() && k < job.layout.layers.size(); ++k) {
        const LayoutLayer& layer = job.layout.layers[k];
        const BrightnessRange range = GreyBandBrightness(job.mode, static_cast<int32_t>(k));
        char dose[32];
        // Six significant digits without trailing zeros: 1.5 prints as 1.5 and a third as
        // 0.333333.
        const auto printed = std::to_chars(dose, dose + sizeof dose, job.bandDoses[k],
                                           std::chars_format::general, 6);
        AppendInteger(text, layer.layer);
        text += '\t';
        AppendInteger(text, layer.datatype);
        text += '\t';
        text.append(dose, printed.ptr);
        text += '\t';
        AppendInteger(text, range.lowest);
        text += '\t';
        AppendInteger(text, range.highest);
        text += '\n';
    }
    return text;
}

void WriteDoseTable(const ConversionJob& job) {
    // The whole text is built before the output is opened, so a failure in making it touches no
    // file.
    const std::string text = DoseTableText(job);
    OutputFile file(job.doseTable);
    file.Write(text.data(), text.size());
    file.Commit();
}

}  // namespace pixoran
