/*
 * Drives row-by-row reading and converts rows to blue, green, red or RGB pixels. NextRow is the
 * gate in front of each reader's ReadRow: it keeps the count, ends the picture after its height
 * and remembers a failure. The two whole-picture functions pull rows through it and need a reader
 * from which nothing has been taken yet.
 */
#include "pixoran/imaging/picture_rows.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "large_pages.h"

namespace pixoran {

size_t PixelRowBytes(PixelForm form, int32_t width) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    switch (form) {
        case PixelForm::Bits1:
            // Rounds up to whole bytes without further padding: 10 pixels give 17 / 8 = 2 bytes.
            return (w + 7) / 8;
        case PixelForm::Index8:
            return w;
        case PixelForm::Bgr24:
            return 3 * w;
    }
    return 3 * w;
}

void PictureRows::SetFormat(int32_t width, int32_t height, PixelForm form) {
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
    form_ = form;
}

void PictureRows::NoteDamage(const std::string& what) {
    // A single report per picture: later damage is dropped even when no callback was set the first
    // time.
    if (damaged_) return;
    damaged_ = true;
    if (onDamage_) onDamage_(what);
}

void PictureRows::NoteTransparency(const std::string& how) {
    if (transparent_) return;
    transparent_ = true;
    if (onTransparency_) onTransparency_(how);
}

const uint8_t* PictureRows::NextRow(uint8_t* room) {
    // A failed reader isn't called again, as its state may be half advanced; each later call
    // repeats the first exception.
    if (failure_) std::rethrow_exception(failure_);
    if (next_ >= height_) throw std::out_of_range("no rows left in the picture");
    if (blank_) {
        // Rows of no pixels: nothing to read, nothing to point at.
        static const uint8_t kNothing = 0;
        // Counting goes on for blank rows too, so they also run out at height_.
        ++next_;
        return &kNothing;
    }
    try {
        const uint8_t* row = ReadRow(next_, room);
        ++next_;
        return row;
    } catch (...) {
        failure_ = std::current_exception();
        throw;
    }
}

void RowToBgr(PixelForm form, const uint8_t* pixels, int32_t width, const ColourTable& colours,
              uint8_t* bgr) {
    if (width <= 0) return;
    const size_t w = static_cast<size_t>(width);
    switch (form) {
        case PixelForm::Bits1: {
            const uint8_t* c0 = colours.data();
            const uint8_t* c1 = colours.data() + 3;
            for (size_t x = 0; x < w; ++x, bgr += 3) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
                const uint8_t* c = (pixels[x >> 3] >> (7 - (x & 7))) & 1 ? c1 : c0;
                bgr[0] = c[0];
                bgr[1] = c[1];
                bgr[2] = c[2];
            }
            break;
        }
        case PixelForm::Index8:
            for (size_t x = 0; x < w; ++x, bgr += 3) {
                // Index 255 reads bytes 765 to 767, so the table must cover all 256 entries.
                const uint8_t* c = colours.data() + 3 * size_t{pixels[x]};
                bgr[0] = c[0];
                bgr[1] = c[1];
                bgr[2] = c[2];
            }
            break;
        case PixelForm::Bgr24:
            // Equal pointers mean the row was decoded in place and is already where it belongs.
            if (pixels != bgr) std::memmove(bgr, pixels, 3 * w);
            break;
    }
}

PreviewRaster ReadWholePicture(PictureRows& rows, const ProgressStep& progress) {
    if (rows.RowsRead() != 0) throw std::logic_error("the picture has been read in part");
    PreviewRaster raster(rows.Width(), rows.Height());
    AdviseLargePages(raster);
    if (rows.Blank()) return raster;
    // Colour rows may be decoded straight into the raster; the others are
    // coloured from the reader's row.
    const bool direct = rows.Form() == PixelForm::Bgr24;
    const ProgressRange range(progress);
    ProgressCounter counter(raster.Height());
    for (int32_t y = 0; y < raster.Height(); ++y) {
        uint8_t* target = raster.Row(y);
        // The room is an offer: a reader may return its own row instead, so the returned pointer
        // is what gets converted.
        const uint8_t* row = rows.NextRow(direct ? target : nullptr);
        RowToBgr(rows.Form(), row, rows.Width(), rows.Colours(), target);
        if (counter.RowDone()) range.Report(y + 1, raster.Height());
    }
    return raster;
}

void ReadWholePictureRgb(PictureRows& rows, uint8_t* rgb) {
    if (rows.RowsRead() != 0) throw std::logic_error("the picture has been read in part");
    // A blank picture leaves the caller's buffer untouched; otherwise it must hold 3 * width *
    // height bytes, with no padding between rows.
    if (rows.Blank()) return;
    const int32_t width = rows.Width();
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const PixelForm form = rows.Form();
    // The colour table with red and blue swapped gives RGB straight away;
    // colour rows are decoded in place and swapped there.
    ColourTable rgbColours = rows.Colours();
    for (size_t i = 0; i + 2 < rgbColours.size(); i += 3)
        std::swap(rgbColours[i], rgbColours[i + 2]);
    for (int32_t y = 0; y < rows.Height(); ++y) {
        uint8_t* target = rgb + static_cast<size_t>(y) * rowBytes;
        if (form == PixelForm::Bgr24) {
            RowToBgr(form, rows.NextRow(target), width, rgbColours, target);
            // Swaps the outer bytes of each triple, which turns blue, green, red into RGB without
            // a second buffer.
            for (size_t x = 0; x < rowBytes; x += 3) std::swap(target[x], target[x + 2]);
        } else {
            RowToBgr(form, rows.NextRow(), width, rgbColours, target);
        }
    }
}

}  // namespace pixoran
