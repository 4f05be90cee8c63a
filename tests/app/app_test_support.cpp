#include "app_test_support.h"

#include <QFile>
#include <QGuiApplication>
#include <cstring>
#include <stdexcept>

#include "pixoran/imaging/picture_writer.h"

namespace pixoran::test {

PreviewRaster MakePicture(int32_t width, int32_t height,
                          const std::function<uint32_t(int32_t x, int32_t y)>& colour) {
    PreviewRaster picture(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture.SetPixel(x, y, colour(x, y));
    return picture;
}

PreviewRaster GreyRamp(int32_t width, int32_t height) {
    return MakePicture(width, height, [width](int32_t x, int32_t) {
        const auto v = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
        return Rgb(v, v, v);
    });
}

void WriteBitmap(const PreviewRaster& picture, const QString& path) {
    WriteBitmapFile(picture, QFile::encodeName(path).toStdString());
}

void WriteBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file");
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

RecordedErrors::RecordedErrors() {
    previous_ = SetErrorBoxHook([this](const QString& caption, const QString& text) {
        captions << caption;
        texts << text;
        cursorRestored.push_back(QGuiApplication::overrideCursor() == nullptr);
    });
}

RecordedErrors::~RecordedErrors() { SetErrorBoxHook(std::move(previous_)); }

std::string CompareRasters(const PreviewRaster& a, const PreviewRaster& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return "sizes " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " and " +
               std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return {};
}

}  // namespace pixoran::test
