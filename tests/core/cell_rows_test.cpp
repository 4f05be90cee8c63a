// The preview as cells: the pixels whose first byte is 0 are features, row by
// row from the top, and there is no row past the last.
#include "pixoran/core/cell_rows.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pixoran {
namespace {

TEST(PreviewCellRowsTest, PixelsWhoseFirstByteIsZeroAreFeatures) {
    PreviewRaster preview(5, 2);
    preview.Fill(255);
    preview.SetPixel(0, 0, 0);
    preview.SetPixel(3, 0, Rgb(255, 255, 0));  // blue byte 0: a feature, as the export tests it
    preview.SetPixel(4, 1, Rgb(0, 0, 1));      // blue byte 1: background
    PreviewCellRows cells(preview);
    EXPECT_EQ(cells.Width(), 5);
    EXPECT_EQ(cells.Height(), 2);
    const CellRow top = cells.NextRow();
    ASSERT_EQ(top.form, CellForm::Bytes);
    EXPECT_EQ(std::vector<uint8_t>(top.cells, top.cells + 5),
              (std::vector<uint8_t>{1, 0, 0, 1, 0}));
    const CellRow bottom = cells.NextRow();
    EXPECT_EQ(std::vector<uint8_t>(bottom.cells, bottom.cells + 5),
              (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    EXPECT_THROW(cells.NextRow(), std::out_of_range);
}

TEST(PreviewCellRowsTest, RowBytesOfEachForm) {
    EXPECT_EQ(CellRowBytes(CellForm::Bytes, 9), 9u);
    EXPECT_EQ(CellRowBytes(CellForm::Bits, 9), 2u);
    EXPECT_EQ(CellRowBytes(CellForm::Bits, 16), 2u);
    EXPECT_EQ(CellRowBytes(CellForm::Bits, 0), 0u);
}

}  // namespace
}  // namespace pixoran
