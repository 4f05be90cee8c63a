// Icon files: a 6-byte header (reserved 0, type 1, image count), one 16-byte
// directory entry per image (width, height, colour count, reserved, planes,
// bit count, bytes, offset; a stored width or height of 0 means 256), then the
// images. An image is either a PNG file or a device-independent bitmap
// (dib.h) whose header gives twice the image's height, because its colour
// ("XOR") rows are followed by a 1-bit AND mask of the same size.
//
// One image is read: the one that suits the standard 32 × 32 icon size. The
// entries are ranked by the distance |width − 32| + |height − 32| of their
// directory size, so an exact 32 × 32 image comes first; among equally near
// ones the larger image, then the deeper colour (directory bit count, or the
// depth its colour count implies), then the earlier entry wins.
//
// Transparent pixels arrive black, or in the chosen background colour (dib.h,
// DibUse::Icon): pixels whose AND mask bit is 1, and for 32-bit images, whose
// fourth byte is alpha, every pixel blended over the background, each
// channel c with alpha a over b giving (c × a + b × (255 − a) + 127) / 255. A 32-bit image whose
// alpha is 0 everywhere carries no alpha and is masked like the others; one with alpha does not
// need its mask, so a mask cut short does not matter then. The rows come as colour.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "dib.h"
#include "pixoran/core/errors.h"
#include "readers.h"

namespace pixoran {

namespace {

constexpr const char* kInvalidIcon = "Icon image is not valid";
constexpr size_t kDirectoryEntryBytes = 16;
constexpr int32_t kStandardIconSize = 32;

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(kInvalidIcon); }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct DirectoryEntry {
    int32_t width;
    int32_t height;
    int32_t depth;  // bits per pixel as far as the directory tells
    uint32_t bytes;
    uint32_t offset;  // from the start of the icon file
};

DirectoryEntry ParseEntry(const uint8_t* p) {
    DirectoryEntry entry{};
    entry.width = p[0] == 0 ? 256 : p[0];
    entry.height = p[1] == 0 ? 256 : p[1];
    const uint16_t bitCount = U16(p + 6);
    const uint8_t colourCount = p[2];
    if (bitCount != 0)
        entry.depth = bitCount;
    else if (colourCount != 0)
        entry.depth = std::bit_width(static_cast<unsigned>(colourCount - 1));
    entry.bytes = U32(p + 8);
    entry.offset = U32(p + 12);
    return entry;
}

// True when `a` suits the standard icon size better than `b` (see the top of
// this file); ties keep the earlier entry.
bool BetterFit(const DirectoryEntry& a, const DirectoryEntry& b) {
    const auto distance = [](const DirectoryEntry& e) {
        return std::abs(e.width - kStandardIconSize) + std::abs(e.height - kStandardIconSize);
    };
    if (distance(a) != distance(b)) return distance(a) < distance(b);
    if (a.width * a.height != b.width * b.height) return a.width * a.height > b.width * b.height;
    return a.depth > b.depth;
}

std::unique_ptr<PictureRows> OpenBitmapImage(InputFile& file, std::optional<uint32_t> background) {
    dib::DibHeader header = dib::ReadDibHeader(file);
    // Icons store only plain or bit-field pixels, bottom-up, each row followed
    // by nothing but the AND mask after the last one.
    if (header.headerSize < 40 || header.compression == dib::Compression::Rle4 ||
        header.compression == dib::Compression::Rle8)
        ThrowInvalid();
    header.height /= 2;
    const dib::Palette palette = dib::ReadPalette(file, header, header.paletteEntries);
    return dib::OpenDibRows(file, header, palette, dib::DibUse::Icon, background);
}

std::unique_ptr<PictureRows> OpenIconFile(InputFile& file, std::optional<uint32_t> background) {
    const uint64_t start = file.Position();
    uint8_t head[6];
    file.Read(head, sizeof head);
    const uint16_t count = U16(head + 4);
    if (U16(head) != 0 || U16(head + 2) != 1 || count == 0) ThrowInvalid();

    const size_t directoryBytes = kDirectoryEntryBytes * count;
    if (file.Remaining() < directoryBytes) ThrowInvalid();
    std::vector<uint8_t> directory(directoryBytes);
    file.Read(directory.data(), directory.size());

    DirectoryEntry chosen = ParseEntry(directory.data());
    for (size_t i = 1; i < count; ++i) {
        const DirectoryEntry entry = ParseEntry(directory.data() + kDirectoryEntryBytes * i);
        if (BetterFit(entry, chosen)) chosen = entry;
    }
    // The image lies after the directory and wholly inside the file.
    if (chosen.offset < sizeof head + directoryBytes ||
        start + chosen.offset + uint64_t{chosen.bytes} > file.Size())
        ThrowInvalid();

    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t signature[8] = {};
    file.Seek(start + chosen.offset);
    const size_t got = file.ReadSome(signature, sizeof signature);
    file.Seek(start + chosen.offset);
    if (got == sizeof signature && std::memcmp(signature, kPngSignature, sizeof signature) == 0)
        return OpenPngRows(file, background);
    return OpenBitmapImage(file, background);
}

// Whatever goes wrong inside an icon, the user hears one message; only a lack
// of memory keeps its own.
template <typename Step>
auto WithIconMessage(Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (...) {
        ThrowInvalid();
    }
}

// The chosen image's rows, with its failures in the icon's words.
class IconRows final : public PictureRows {
  public:
    explicit IconRows(std::unique_ptr<PictureRows> image) : image_(std::move(image)) {
        // The image's notes are the icon's.
        image_->OnTransparency([this](const std::string& how) { NoteTransparency(how); });
        image_->OnDamage([this](const std::string& what) { NoteDamage(what); });
        SetFormat(image_->Width(), image_->Height(), image_->Form());
        MutableColours() = image_->Colours();
        if (image_->Blank()) SetBlank();
    }

  protected:
    const uint8_t* ReadRow(int32_t, uint8_t* room) override {
        return WithIconMessage([&] { return image_->NextRow(room); });
    }

  private:
    std::unique_ptr<PictureRows> image_;
};

}  // namespace

std::unique_ptr<PictureRows> OpenIconRows(InputFile& file, std::optional<uint32_t> background) {
    return std::make_unique<IconRows>(
        WithIconMessage([&] { return OpenIconFile(file, background); }));
}

PreviewRaster ReadIcon(InputFile& file) { return ReadWholePicture(*OpenIconRows(file)); }

}  // namespace pixoran
