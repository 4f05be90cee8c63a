/*
 * Checks a halftone job and runs it: the picture's brightness rows pass through a table that
 * applies threshold and invert, and ExportHalftone turns them into dots. CheckHalftoneJob must
 * come first, since RunHalftone does not test the job's mode, source or preview again.
 */
#include "halftone_job.h"

#include <algorithm>
#include <string>
#include <utility>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/memory.h"
#include "pixoran/imaging/brightness_rows.h"

namespace pixoran {

namespace {

// The brightness rows as the dithers see them: v' = clamp(v + 127 - t, 0,
// 255), or 255 - v' with invert, through a table.
class DitherBrightnessRows final : public ToneRowSource {
  public:
    // The inner rows are read without inversion because the table applies it after the shift. The
    // member rows_ must stay declared before row_, whose size comes from it; a width of 0 still
    // allocates one byte.
    DitherBrightnessRows(std::unique_ptr<PictureRows> rows, const MaskMode& mode)
        : rows_(std::move(rows), false),
          row_(AllocateBytes(std::max<size_t>(static_cast<size_t>(rows_.Width()), 1))) {
        for (int32_t v = 0; v < 256; ++v) {
            // With threshold 100 the values move up by 27: 100 becomes 127, 101 becomes 128, and
            // 228 and above end at 255. With invert, 100 gives 128.
            const int32_t shifted = std::clamp(v + 127 - mode.threshold, 0, 255);
            table_[v] = static_cast<uint8_t>(mode.invert ? 255 - shifted : shifted);
        }
    }
    int32_t Width() const override { return rows_.Width(); }
    int32_t Height() const override { return rows_.Height(); }
    const uint8_t* NextRow() override {
        const uint8_t* in = rows_.NextRow();
        uint8_t* out = row_.get();
        const int32_t width = rows_.Width();
        for (int32_t x = 0; x < width; ++x) out[x] = table_[in[x]];
        // The same buffer is filled on each call, so a row is valid only until the next one is
        // asked for.
        return out;
    }

  private:
    PictureBrightnessRows rows_;
    std::unique_ptr<uint8_t[]> row_;
    uint8_t table_[256] = {};
};

}  // namespace

void CheckHalftoneJob(const ConversionJob& job) {
    if (job.mode.kind != MaskModeKind::Threshold)
        throw UsageError{std::string("--halftone and ") + ModeOptionName(job.mode) +
                         " exclude each other"};
    if (job.source == JobSource::Mask)
        throw UsageError{"--halftone makes its dots from a picture: give the picture, not a mask"};
    if (!job.preview.empty()) throw UsageError{"--preview does not go with --halftone"};
    if (job.halftone.cellPx < 1)
        throw UsageError{"--halftone takes a cell edge in pixels, a whole number from 1"};
}

void RunHalftone(std::unique_ptr<PictureRows> rows, const ConversionJob& job,
                 const ProgressStep& progress) {
    HalftoneOptions options = job.halftone;
    if (job.curve) {
        // The curve maps the cell's mean brightness to the dot's share.
        options.areaOf = [curve = *job.curve](double brightness) { return curve.At(brightness); };
    }
    DitherBrightnessRows field(std::move(rows), job.mode);
    progress(0);
    ExportHalftone(field, std::move(options), job.halftoneRules,
                   PixelSizeUmOfText(job.pixelSizeText), job.layout, job.output, progress);
}

}  // namespace pixoran
