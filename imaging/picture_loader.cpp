/*
 * Chooses a reader by the file name's extension and hands the picture out row by row or as one
 * whole raster. OpenPictureRows turns the path into a kind, opens the file and wraps the two in
 * FileRows, which passes each row request on to the reader for that kind. The wrapper copies size,
 * form, colours and blankness at construction, so the inner reader must know them once opened.
 */
#include "pixoran/imaging/picture_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "pixoran/core/errors.h"
#include "pixoran/imaging/input_file.h"
#include "pixoran/imaging/picture_rows.h"
#include "readers.h"

namespace pixoran {

// The slash is looked for first, so a dot in a folder name doesn't count: "a.b/c" gives an empty
// string, "a/b.tar.gz" gives "gz".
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
    // The table holds lower-case names, so "JPG" has to be folded before the comparison.
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Entry& entry : kTable)
        if (entry.extension == lower) return entry.kind;
    return std::nullopt;
}

namespace {

// A reader together with the file it reads, which it must not outlive.
class FileRows final : public PictureRows {
  public:
    FileRows(std::unique_ptr<InputFile> file, PictureKind kind, const LoadOptions& options)
        : file_(std::move(file)), rows_(Open(*file_, kind, options)) {
        rows_->OnDamage(options.onDamage);
        rows_->OnTransparency(options.onTransparency);
        SetFormat(rows_->Width(), rows_->Height(), rows_->Form());
        MutableColours() = rows_->Colours();
        // NextRow tests the wrapper's own flag before calling ReadRow, so blankness has to be
        // carried over.
        if (rows_->Blank()) SetBlank();
    }

  protected:
    // The row number can be ignored because the reader counts its own rows in step with this
    // object.
    const uint8_t* ReadRow(int32_t, uint8_t* room) override { return rows_->NextRow(room); }

  private:
    static std::unique_ptr<PictureRows> Open(InputFile& file, PictureKind kind,
                                             const LoadOptions& options) {
        switch (kind) {
            case PictureKind::Bitmap:
                return OpenBitmapRows(file);
            case PictureKind::Gif:
                // A GIF reader needs a definite colour, so the window colour stands in when no
                // background is set; PNG and icon readers receive the optional itself.
                return OpenGifRows(file, options.background.value_or(options.windowColour));
            case PictureKind::Png:
                return OpenPngRows(file, options.background);
            case PictureKind::Jpeg:
                return OpenJpegRows(file);
            case PictureKind::Tiff:
                return OpenTiffRows(file);
            case PictureKind::Icon:
                return OpenIconRows(file, options.background);
        }
        return OpenBitmapRows(file);
    }

    // Declared before rows_ so that it is built first and destroyed last.
    std::unique_ptr<InputFile> file_;
    std::unique_ptr<PictureRows> rows_;
};

}  // namespace

std::unique_ptr<PictureRows> OpenPictureRows(const std::string& path, const LoadOptions& options) {
    const std::string extension = ExtensionOf(path);
    const std::optional<PictureKind> kind = KindForExtension(extension);
    if (!kind) {
        // A folder (or anything else that is no file) is refused as such,
        // not for the extension it happens to lack.
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) InputFile file(path);
        throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
    }
    return std::make_unique<FileRows>(std::make_unique<InputFile>(path), *kind, options);
}

PreviewRaster LoadPicture(const std::string& path, const LoadOptions& options) {
    // The temporary reader lives until the full expression ends, which keeps the file open
    // throughout the read.
    return ReadWholePicture(*OpenPictureRows(path, options));
}

}  // namespace pixoran
