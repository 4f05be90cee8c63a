// Windows and OS/2 bitmap files: a 14-byte file header ("BM", file size,
// reserved words, offset of the pixel data) followed by a device-independent
// bitmap (dib.h), whose pixel data start at that offset.
#include "dib.h"
#include "pixoran/core/errors.h"
#include "readers.h"

namespace pixoran {

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The picture of an empty file.
class NoRows final : public PictureRows {
  protected:
    const uint8_t* ReadRow(int32_t, uint8_t*) override { return nullptr; }
};

}  // namespace

std::unique_ptr<PictureRows> OpenBitmapRows(InputFile& file) {
    const uint64_t start = file.Position();
    uint8_t fileHeader[14];
    const size_t got = file.ReadSome(fileHeader, 2);
    // An empty file is an empty picture, not a damaged one.
    if (got == 0) return std::make_unique<NoRows>();
    if (got < 2 || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        throw EInvalidGraphic(dib::kInvalidBitmap);
    file.Read(fileHeader + 2, 12);
    const uint32_t pixelOffset = U32(fileHeader + 10);

    const dib::DibHeader header = dib::ReadDibHeader(file);
    const uint64_t paletteStart = file.Position() - start;
    uint32_t entries = header.paletteEntries;
    // The colour table cannot reach into the pixel data: some writers store
    // fewer entries than the bit count allows and say so only by the offset.
    // An offset of 0 is taken to mean "right after the colour table".
    if (pixelOffset != 0) {
        if (pixelOffset < paletteStart) throw EInvalidGraphic(dib::kInvalidBitmap);
        const uint64_t room = (pixelOffset - paletteStart) / header.paletteEntrySize;
        if (room < entries) entries = static_cast<uint32_t>(room);
    }
    const dib::Palette palette = dib::ReadPalette(file, header, entries);
    if (pixelOffset != 0) {
        if (start + pixelOffset > file.Size()) throw EReadError();
        file.Seek(start + pixelOffset);
    }
    return dib::OpenDibRows(file, header, palette, dib::DibUse::Bitmap);
}

PreviewRaster ReadBitmap(InputFile& file) { return ReadWholePicture(*OpenBitmapRows(file)); }

}  // namespace pixoran
