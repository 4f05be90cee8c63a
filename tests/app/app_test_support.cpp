/*
 * Builds test pictures from a per-pixel function, moves pictures and raw bytes to and from disk,
 * intercepts the error box and finds a window's widgets by the text on them. A widget lookup that
 * finds nothing throws std::runtime_error saying what is missing, so a changed caption stops the
 * test at construction instead of leaving a null pointer behind. The error recorder replaces the
 * current hook and later puts the earlier one back, so nested recorders must end in reverse order.
 */
#include "app_test_support.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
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
        // Integer division rounds down: width 3 gives 0, 127, 255, and width 256 gives v = x. A
        // width of 1 would divide by zero, so its single column is black.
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
    // A file that cannot be opened reads the same as an empty one, so a caller comparing contents
    // has to check for emptiness too.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

RecordedErrors::RecordedErrors() {
    // The hook holds this object's address, so the destructor has to take it out before the lists
    // it appends to are gone.
    previous_ = SetErrorBoxHook([this](const QString& caption, const QString& text) {
        captions << caption;
        texts << text;
        cursorRestored.push_back(QGuiApplication::overrideCursor() == nullptr);
    });
}

RecordedErrors::~RecordedErrors() { SetErrorBoxHook(std::move(previous_)); }

namespace {

template <typename Widget>
Widget* Found(Widget* widget, const char* what) {
    if (widget == nullptr) throw std::runtime_error(std::string("the window has no ") + what);
    return widget;
}

// Matches the whole text exactly, ampersands included, and takes the first label in child order.
QLabel* Caption(QWidget& window, const char* text) {
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == QString::fromUtf8(text)) return label;
    // Found() throws on the null given here, so this line never returns.
    return Found<QLabel>(nullptr, text);
}

template <typename Widget>
Widget* TextedChild(QWidget& window, const char* text) {
    for (auto* widget : window.findChildren<Widget*>())
        if (widget->text() == QString::fromUtf8(text)) return widget;
    return Found<Widget>(nullptr, text);
}

}  // namespace

WindowControls::WindowControls(MainWindow& window)
    : openButton(Found(dynamic_cast<GlowButton*>(TextedChild<QAbstractButton>(window, "Open...")),
                       "glow button \"Open...\"")),
      saveButton(Found(dynamic_cast<GlowButton*>(TextedChild<QAbstractButton>(window, "Save...")),
                       "glow button \"Save...\"")),
      invert(TextedChild<QCheckBox>(window, "Invert")),
      polygons(TextedChild<QCheckBox>(window, "Use polygons")),
      progress(Found(window.findChild<QProgressBar*>(), "progress bar")),
      modeCaption(Caption(window, "Mode:")),
      thresholdCaption(Caption(window, "Threshold level:")),
      pixelSizeCaption(Caption(window, "Pixel size (um):")),
      maxNodesCaption(Caption(window, "Max. polygon nodes:")) {
    // The captions are declared after these four pointers and so are initialised later; reading
    // the buddies in the body ensures the labels are known. A caption with no buddy, or one of
    // another type, gives null and Found() throws.
    mode = Found(qobject_cast<QComboBox*>(modeCaption->buddy()), "mode choice");
    threshold = Found(qobject_cast<QSlider*>(thresholdCaption->buddy()), "threshold slider");
    pixelSize = Found(qobject_cast<QLineEdit*>(pixelSizeCaption->buddy()), "pixel size box");
    maxNodes = Found(qobject_cast<QLineEdit*>(maxNodesCaption->buddy()), "node budget box");
    std::vector<ImageView*> views;
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (auto* view = dynamic_cast<ImageView*>(widget)) views.push_back(view);
    if (views.size() != 2) throw std::runtime_error("the window has no two views");
    // In the order the window made them: the picture first.
    pictureView = views[0];
    previewView = views[1];
}

// Sizes are compared first, so the loop below never reads b outside its bounds.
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
