// The step from a picture's rows to mask cells, one row at a time: a cell
// stage turns each picture row, as the reader delivers it (picture_rows.h),
// into a row of cells (cell_rows.h), and PictureCellRows runs a stage over a
// picture so that the export run can take the cells as they come.
//
// The threshold is today's one stage. A stage that needs more than the row in
// hand keeps it itself: rows arrive in order from the top, each exactly once,
// so a stage may carry state from one row to the next (an error row for
// diffusion, a row counter for an ordered pattern). BrightnessRow and RowToBgr
// (picture_rows.h) give a row as brightness or as colour whatever its form.
#pragma once

#include <cstdint>
#include <memory>

#include "pixoran/core/cell_rows.h"
#include "pixoran/imaging/picture_rows.h"

namespace pixoran {

class CellStage {
  public:
    virtual ~CellStage() = default;

    // Called once before the first row with the picture's size, the form of
    // its rows and their colour table (which stays valid and unchanged while
    // the rows are read). Takes whatever the stage keeps between rows; throws
    // EOutOfMemory when that cannot be had.
    virtual void Begin(int32_t width, int32_t height, PixelForm form,
                       const ColourTable& colours) = 0;

    // The cells of row y (0 = top), whose pixels are in the form given to
    // Begin. Rows come in order, each once. The cells stay valid until the
    // next call.
    virtual CellRow Convert(const uint8_t* pixels, int32_t y) = 0;
};

// The brightness threshold of the preview: a pixel is a feature when
// (blue + green + red) / 3, remainder dropped, is at most `threshold`, or with
// `invert` when it is above. The same cells as thresholding the whole
// picture's 24-bit raster (threshold.h) and testing the preview's pixels.
//
// Fast paths, chosen once per picture: 1-bit rows stay bits (copied, inverted
// or constant, a 64-bit word at a time, by the two colours' side of the
// threshold); palette and grey rows go through a table of 256 decisions;
// colour rows through the vector threshold of the preview.
class ThresholdStage final : public CellStage {
  public:
    ThresholdStage(int32_t threshold, bool invert) : threshold_(threshold), invert_(invert) {}

    void Begin(int32_t width, int32_t height, PixelForm form, const ColourTable& colours) override;
    CellRow Convert(const uint8_t* pixels, int32_t y) override;

  private:
    enum class BitRule { Copy, Invert, AllBackground, AllFeature };

    int32_t threshold_;
    bool invert_;
    int32_t width_ = 0;
    PixelForm form_ = PixelForm::Bgr24;
    BitRule bitRule_ = BitRule::Copy;
    uint8_t feature_[256] = {};  // Index8: 1 for the indices whose colour is a feature
    std::unique_ptr<uint8_t[]> cells_;
};

// Brightness (blue + green + red) / 3, remainder dropped, of each of the
// `width` pixels of a row in `form`.
void BrightnessRow(PixelForm form, const uint8_t* pixels, int32_t width, const ColourTable& colours,
                   uint8_t* brightness);

// A picture's rows through a stage: the cells of the picture, row by row.
class PictureCellRows final : public CellRowSource {
  public:
    // Begins the stage (which may throw EOutOfMemory) before any row is read.
    PictureCellRows(std::unique_ptr<PictureRows> rows, std::unique_ptr<CellStage> stage);

    int32_t Width() const override { return rows_->Width(); }
    int32_t Height() const override { return rows_->Height(); }
    // Throws the reader's errors; after one, every later call throws it again.
    CellRow NextRow() override;

  private:
    std::unique_ptr<PictureRows> rows_;
    std::unique_ptr<CellStage> stage_;
};

}  // namespace pixoran
