#include "pixoran/imaging/picture_loader.h"

#include <algorithm>
#include <cctype>

#include "pixoran/core/errors.h"
#include "pixoran/imaging/input_file.h"
#include "readers.h"

namespace pixoran {

std::string ExtensionOf(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::optional<PictureKind> KindForExtension(std::string_view extension) {
    struct Entry {
        std::string_view extension;
        PictureKind kind;
    };
    static constexpr Entry kTable[] = {
        {"gif", PictureKind::Gif},   {"png", PictureKind::Png},    {"jpg", PictureKind::Jpeg},
        {"jpeg", PictureKind::Jpeg}, {"bmp", PictureKind::Bitmap}, {"tif", PictureKind::Tiff},
        {"tiff", PictureKind::Tiff}, {"ico", PictureKind::Icon},
    };
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Entry& entry : kTable)
        if (entry.extension == lower) return entry.kind;
    return std::nullopt;
}

PreviewRaster LoadPicture(const std::string& path, const LoadOptions& options) {
    const std::string extension = ExtensionOf(path);
    const std::optional<PictureKind> kind = KindForExtension(extension);
    if (!kind) throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");

    InputFile file(path);
    switch (*kind) {
        case PictureKind::Bitmap:
            return ReadBitmap(file);
        case PictureKind::Gif:
            return ReadGif(file, options.windowColour);
        case PictureKind::Png:
            return ReadPng(file);
        case PictureKind::Jpeg:
            return ReadJpeg(file);
        case PictureKind::Tiff:
            return ReadTiff(file);
        case PictureKind::Icon:
            return ReadIcon(file);
    }
    throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
}

}  // namespace pixoran
