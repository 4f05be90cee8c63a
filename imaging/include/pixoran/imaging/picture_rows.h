// Pictures read row by row: the readers' common interface.
//
// Opening a picture reads its header: the size and the form its rows come in
// are known before anything of the picture's size exists, and a header that
// claims more than the file can hold is refused then (each reader's checks,
// listed in readers.h). The rows then come one at a time, in order from the
// top (row 0) to the bottom, whatever order the file stores them in, each in
// the picture's native form where that is cheaper than colour:
//
//   Bits1   one bit per pixel, the first pixel in the most significant bit of
//           the first byte; the bit is an index into the two first colours of
//           Colours(). The bits past the last pixel are unspecified.
//   Index8  one byte per pixel, an index into Colours().
//   Bgr24   three bytes per pixel: blue, green, red.
//
// The colours are exactly those of the whole-picture load (LoadPicture, which
// is built on these rows): every colour rule of a kind (gamma, alpha blended
// over black, transparency, the grey levels of JPEG dithering, the GIF
// background and window colour, icon masks) has been applied when a row or
// its colour table arrives. Grey pictures arrive as Index8 rows whose colour
// table is grey.
//
// Memory: a few rows, plus where the file's order demands it the smallest
// buffer that order needs (an interlaced PNG or GIF holds its even rows in
// native form; a bottom-up file is read backwards in blocks).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "pixoran/core/preview_raster.h"
#include "pixoran/core/progress.h"
#include "pixoran/imaging/picture_loader.h"

namespace pixoran {

enum class PixelForm { Bits1, Index8, Bgr24 };

// 256 colours, three bytes each in blue, green, red order. Entries a picture
// does not define are black.
using ColourTable = std::array<uint8_t, 256 * 3>;

// Bytes one row of `width` pixels takes in `form`.
size_t PixelRowBytes(PixelForm form, int32_t width);

class PictureRows {
  public:
    virtual ~PictureRows() = default;
    PictureRows(const PictureRows&) = delete;
    PictureRows& operator=(const PictureRows&) = delete;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    PixelForm Form() const { return form_; }
    // The colour of each index, for Bits1 and Index8 rows (all black for Bgr24).
    const ColourTable& Colours() const { return colours_; }
    size_t RowBytes() const { return PixelRowBytes(form_, width_); }
    // How many rows have been delivered so far.
    int32_t RowsRead() const { return next_; }
    // True when the picture has no pixels and its rows need nothing from the
    // file (a bitmap of 0 columns, however many rows its header names):
    // ReadWholePicture then reads none of them.
    bool Blank() const { return blank_; }

    // The next row, from the top. The bytes stay valid until the next call.
    // When `room` is given (RowBytes() bytes the caller owns) the reader may
    // decode straight into it; the result tells where the row is. Throws the
    // reader's error for data it cannot read; after a throw every later call
    // throws the same error again, so a damaged file never yields more rows.
    // A call after the last row throws std::out_of_range.
    const uint8_t* NextRow(uint8_t* room = nullptr);

    // Receives, once, what the reader had to make up for a damaged picture
    // that still reads ("the JPEG data end early; the rest is grey"); what
    // it throws ends the reading as a reader's error does.
    using DamageNote = std::function<void(const std::string& what)>;
    void OnDamage(DamageNote note) { onDamage_ = std::move(note); }

    // Called once, with how they were taken ("blended over black", "kept in
    // their stored colour"), when the picture turns out to have transparent
    // pixels and no background was chosen (LoadOptions::background).
    using TransparencyNote = std::function<void(const std::string& how)>;
    void OnTransparency(TransparencyNote note) { onTransparency_ = std::move(note); }

  protected:
    PictureRows() = default;

    // Tell OnDamage's and OnTransparency's receivers, the first time only.
    void NoteDamage(const std::string& what);
    void NoteTransparency(const std::string& how);

    // Set by the reader once its header has been read.
    void SetFormat(int32_t width, int32_t height, PixelForm form);
    void SetBlank() { blank_ = true; }
    ColourTable& MutableColours() { return colours_; }

    // Row `y` (the rows before it have been delivered). `room` as for NextRow.
    virtual const uint8_t* ReadRow(int32_t y, uint8_t* room) = 0;

  private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    PixelForm form_ = PixelForm::Bgr24;
    ColourTable colours_{};
    int32_t next_ = 0;
    bool blank_ = false;
    bool damaged_ = false;
    bool transparent_ = false;
    std::exception_ptr failure_;
    DamageNote onDamage_;
    TransparencyNote onTransparency_;
};

// Opens the picture at `path` for reading by rows, with the kind chosen by
// the extension as LoadPicture does. Throws what LoadPicture throws for the
// name, the file and the header.
std::unique_ptr<PictureRows> OpenPictureRows(const std::string& path,
                                             const LoadOptions& options = {});

// Reads all rows of a freshly opened picture into a 24-bit raster: what
// LoadPicture does after opening. `progress`, when given, hears the rows read
// as positions 0..99 at the bar's update rule (progress.h); what it throws
// ends the read. Throws EOutOfMemory when the raster cannot be had, before any
// row is read, then the reader's errors; std::logic_error when rows have been
// read already.
PreviewRaster ReadWholePicture(PictureRows& rows, const ProgressStep& progress = {});

// Reads all rows of a freshly opened picture into `rgb` as red, green and
// blue bytes, 3 × width per row and no padding, row 0 first: the picture as
// NumPy and most libraries hold it. Throws the reader's errors;
// std::logic_error when rows have been read already.
void ReadWholePictureRgb(PictureRows& rows, uint8_t* rgb);

// One row of `width` pixels in `form` (colours from `colours`) as 24-bit
// blue, green, red pixels.
void RowToBgr(PixelForm form, const uint8_t* pixels, int32_t width, const ColourTable& colours,
              uint8_t* bgr);

}  // namespace pixoran
