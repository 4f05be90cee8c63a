/*
 * Turns picture rows into rows of feature cells by comparing each pixel's brightness with a
 * threshold. ThresholdStage::Begin works out the decision for every palette colour once, so
 * Convert only looks up indices or rewrites packed bits; 24-bit rows are compared pixel by pixel.
 * PictureCellRows joins a row source to a stage and passes rows through one at a time.
 * BrightnessRow uses the same average but stops before the threshold.
 */
#include "pixoran/imaging/cell_stage.h"

#include <cstring>

#include "pixoran/core/memory.h"
#include "pixoran/imaging/threshold.h"

namespace pixoran {

namespace {

// The threshold's decision for one colour (blue, green, red): 1 for a feature.
uint8_t IsFeature(const uint8_t* colour, int32_t threshold, bool invert) {
    // The division drops the remainder and the threshold itself counts as a feature: (10, 20, 31)
    // gives 61 / 3 = 20, a feature at threshold 20 unless inverted.
    const int32_t brightness = (colour[0] + colour[1] + colour[2]) / 3;
    return static_cast<uint8_t>((brightness <= threshold) != invert);
}

}  // namespace

void ThresholdStage::Begin(int32_t width, int32_t /*height*/, PixelForm form,
                           const ColourTable& colours) {
    width_ = width;
    form_ = form;
    for (int i = 0; i < 256; ++i)
        feature_[i] = IsFeature(colours.data() + 3 * i, threshold_, invert_);
    if (form == PixelForm::Bits1) {
        const bool zero = feature_[0] != 0;
        const bool one = feature_[1] != 0;
        // With two colours, a whole row needs only one rule. If index 0 is black, index 1 white
        // and the threshold 128 without inversion, only index 0 is a feature, so the bits must be
        // flipped for 1 to mean feature.
        bitRule_ = zero == one ? (one ? BitRule::AllFeature : BitRule::AllBackground)
                   : one       ? BitRule::Copy
                               : BitRule::Invert;
        cells_ = AllocateBytes(CellRowBytes(CellForm::Bits, width));
    } else {
        cells_ = AllocateBytes(CellRowBytes(CellForm::Bytes, width));
    }
}

CellRow ThresholdStage::Convert(const uint8_t* pixels, int32_t /*y*/) {
    uint8_t* cells = cells_.get();
    switch (form_) {
        case PixelForm::Bits1: {
            const size_t bytes = CellRowBytes(CellForm::Bits, width_);
            switch (bitRule_) {
                case BitRule::Copy:
                    std::memcpy(cells, pixels, bytes);
                    break;
                case BitRule::Invert: {
                    size_t i = 0;
                    // Eight bytes are flipped at a time, and the loop below takes the remainder.
                    // Copying through memcpy avoids any alignment demand on either buffer, and
                    // byte order does not matter to a complement.
                    for (; i + 8 <= bytes; i += 8) {
                        uint64_t word;
                        std::memcpy(&word, pixels + i, 8);
                        word = ~word;
                        std::memcpy(cells + i, &word, 8);
                    }
                    for (; i < bytes; ++i) cells[i] = static_cast<uint8_t>(~pixels[i]);
                    break;
                }
                case BitRule::AllBackground:
                    std::memset(cells, 0, bytes);
                    break;
                case BitRule::AllFeature:
                    std::memset(cells, 0xFF, bytes);
                    break;
            }
            // The bits past the last cell are 0, whatever the file held there.
            if (width_ % 8 != 0) cells[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width_ % 8));
            return CellRow{CellForm::Bits, cells};
        }
        case PixelForm::Index8:
            for (int32_t x = 0; x < width_; ++x) cells[x] = feature_[pixels[x]];
            return CellRow{CellForm::Bytes, cells};
        case PixelForm::Bgr24:
            ThresholdRowToCells(pixels, cells, width_, threshold_, invert_);
            return CellRow{CellForm::Bytes, cells};
    }
    return CellRow{CellForm::Bytes, cells};
}

void BrightnessRow(PixelForm form, const uint8_t* pixels, int32_t width, const ColourTable& colours,
                   uint8_t* brightness) {
    const auto of = [](const uint8_t* c) { return static_cast<uint8_t>((c[0] + c[1] + c[2]) / 3); };
    switch (form) {
        case PixelForm::Bits1: {
            const uint8_t levels[2] = {of(colours.data()), of(colours.data() + 3)};
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
            for (int32_t x = 0; x < width; ++x)
                brightness[x] = levels[(pixels[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        }
        case PixelForm::Index8: {
            uint8_t levels[256];
            for (int i = 0; i < 256; ++i) levels[i] = of(colours.data() + 3 * i);
            for (int32_t x = 0; x < width; ++x) brightness[x] = levels[pixels[x]];
            break;
        }
        case PixelForm::Bgr24:
            for (int32_t x = 0; x < width; ++x)
                brightness[x] = of(pixels + 3 * static_cast<size_t>(x));
            break;
    }
}

PictureCellRows::PictureCellRows(std::unique_ptr<PictureRows> rows,
                                 std::unique_ptr<CellStage> stage)
    : rows_(std::move(rows)), stage_(std::move(stage)) {
    // Begin has to run before the first Convert, since it allocates the cell row and sets the form
    // that Convert switches on.
    stage_->Begin(rows_->Width(), rows_->Height(), rows_->Form(), rows_->Colours());
}

CellRow PictureCellRows::NextRow() {
    // Read in its own statement because C++ leaves the evaluation order of call arguments open;
    // the count must be taken before NextRow fetches the row.
    const int32_t y = rows_->RowsRead();
    return stage_->Convert(rows_->NextRow(), y);
}

}  // namespace pixoran
