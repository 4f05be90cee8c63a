#include "image_view.h"

#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pixoran/imaging/thumbnail.h"

namespace pixoran {

namespace {

// The view pixels one wheel notch moves a zoomed picture.
constexpr double kWheelPanPixels = 48;

// The block `from` of `raster` at `size`, each target pixel taking the source
// pixel it falls on: a table of columns and one row pointer per row, no call
// per pixel.
QImage Picked(const PreviewRaster& raster, QRect from, QSize size) {
    const int32_t width = size.width();
    const int32_t height = size.height();
    QImage picked(width, height, QImage::Format_BGR888);
    std::vector<size_t> columns(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
        columns[static_cast<size_t>(x)] =
            3 * static_cast<size_t>(from.left() + int64_t{x} * from.width() / width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row =
            raster.Row(static_cast<int32_t>(from.top() + int64_t{y} * from.height() / height));
        uint8_t* to = picked.scanLine(y);
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(to + 3 * x, row + columns[static_cast<size_t>(x)], 3);
    }
    return picked;
}

// Every n-th pixel of the block `from` of `raster`, at most `limit` in each
// direction. Smooth scaling works on a 32-bit copy of its source; sampling a
// large picture down first keeps that copy near the view's size instead of
// the picture's.
QImage Sampled(const PreviewRaster& raster, QRect from, QSize limit) {
    return Picked(
        raster, from,
        QSize(std::min(from.width(), limit.width()), std::min(from.height(), limit.height())));
}

// Source pixels averaged at most for one shrunk block: larger blocks (a far
// zoomed-out view of a huge picture) take every n-th row and column first,
// so a redraw stays quick.
constexpr int64_t kAverageBudget = int64_t{16} << 20;

// The block `from` of `raster` shrunk to `size` by averaging, so a line one
// pixel wide shows as a fainter line instead of vanishing or flickering as
// the view moves.
QImage Averaged(const PreviewRaster& raster, QRect from, QSize size) {
    const double area = static_cast<double>(from.width()) * from.height();
    const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(area / kAverageBudget))));
    const PreviewRaster shrunk =
        ShrinkBlock(raster, {from.left(), from.top(), from.width(), from.height()}, size.width(),
                    size.height(), step);
    return QImage(shrunk.Data(), shrunk.Width(), shrunk.Height(),
                  static_cast<qsizetype>(shrunk.Stride()), QImage::Format_BGR888)
        .copy();
}

// The block `from` of `raster` at `size` device pixels. Enlarged, each pixel
// becomes a sharp block (equal squares when the size is a whole multiple);
// shrunk, pixels are averaged.
QImage Rendered(const PreviewRaster& raster, QRect from, QSize size) {
    if (size.width() < from.width() || size.height() < from.height())
        return Averaged(raster, from, size);
    return Picked(raster, from, size);
}

}  // namespace

QSize FitPictureSize(QSize picture, QSize view) {
    const int64_t pw = picture.width(), ph = picture.height();
    const int64_t vw = view.width(), vh = view.height();
    if (pw <= 0 || ph <= 0 || vw <= 0 || vh <= 0) return {0, 0};
    int64_t w, h;
    if (pw > ph) {
        w = vw;
        h = ph * vw / pw;
        if (h > vh) {
            h = vh;
            w = pw * vh / ph;
        }
    } else {
        h = vh;
        w = pw * vh / ph;
        if (w > vw) {
            w = vw;
            h = ph * vw / pw;
        }
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // The panel's gradient shows through around the picture.
    setAttribute(Qt::WA_TranslucentBackground);
    // Moves without a button keep the pixel tool tip up to date.
    setMouseTracking(true);
}

void ImageView::SetPicture(const PreviewRaster* raster) {
    raster_ = raster;
    PictureChanged();
}

void ImageView::PictureChanged() {
    scaled_ = QPixmap();
    zoomed_ = QPixmap();
    UpdateCursor();
    update();
}

QSize ImageView::PictureSize() const {
    return raster_ == nullptr ? QSize() : QSize(raster_->Width(), raster_->Height());
}

QRect ImageView::PictureRect() const {
    if (raster_ == nullptr) return {};
    return PictureArea(zoom_, PictureSize(), size()).toAlignedRect();
}

void ImageView::SetZoom(const ViewZoom& zoom) {
    if (zoom == zoom_) return;
    zoom_ = zoom;
    zoomed_ = QPixmap();
    UpdateCursor();
    update();
}

std::optional<QPoint> ImageView::PixelAt(QPointF point) const {
    return pixoran::PixelAt(zoom_, PictureSize(), size(), point);
}

void ImageView::RequestZoom(const ViewZoom& zoom) {
    if (ZoomChanged)
        ZoomChanged(zoom);
    else
        SetZoom(zoom);
}

void ImageView::UpdateCursor() {
    // A hand says the picture can be dragged; the wait cursor of an
    // operation overrides it.
    if (zoom_.fitted || raster_ == nullptr)
        unsetCursor();
    else
        setCursor(dragFrom_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A faint sheet marks the view's area, so an empty view still reads as a
    // place for a picture; the picture covers it from the top-left corner.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(150, 170, 200, 110));
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (raster_ == nullptr || raster_->Empty()) return;

    // Scaled for the screen's pixels, so the view is sharp on dense screens.
    const qreal ratio = devicePixelRatioF();
    if (!zoom_.fitted) {
        const VisibleBlock block = VisiblePixels(zoom_, PictureSize(), size());
        if (block.target.isEmpty()) return;
        if (zoomed_.isNull() || block.pixels != zoomedBlock_.pixels ||
            block.target != zoomedBlock_.target) {
            zoomed_ = QPixmap::fromImage(
                Rendered(*raster_, block.pixels, (QSizeF(block.target.size()) * ratio).toSize()));
            zoomed_.setDevicePixelRatio(ratio);
            zoomedBlock_ = block;
        }
        painter.setClipRect(rect());
        painter.drawPixmap(block.target.topLeft(), zoomed_);
        return;
    }

    const QRect target = PictureRect();
    if (target.isEmpty()) return;
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    if (scaled_.size() != pixels) {
        QImage source(raster_->Data(), raster_->Width(), raster_->Height(),
                      static_cast<qsizetype>(raster_->Stride()), QImage::Format_BGR888);
        const QSize limit = pixels * 2;
        if (raster_->Width() > limit.width() || raster_->Height() > limit.height())
            source = Sampled(*raster_, QRect(QPoint(0, 0), PictureSize()), limit);
        // Shrinking averages pixels so fine structure stays visible;
        // enlarging keeps the pixels square, as a mask tool should show them.
        const bool shrinking = pixels.width() < raster_->Width();
        scaled_ = QPixmap::fromImage(
            source.scaled(pixels, Qt::IgnoreAspectRatio,
                          shrinking ? Qt::SmoothTransformation : Qt::FastTransformation));
        scaled_.setDevicePixelRatio(ratio);
    }
    painter.drawPixmap(target.topLeft(), scaled_);
}

bool ImageView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        ShowInfo(help->pos(), help->globalPos());
        return true;
    }
    return QWidget::event(event);
}

void ImageView::ShowInfo(QPoint localPos, QPoint globalPos) {
    const QString text = raster_ != nullptr && InfoText ? InfoText(PixelAt(localPos)) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPos, text, this);
}

void ImageView::wheelEvent(QWheelEvent* event) {
    if (raster_ == nullptr) {
        event->ignore();
        return;
    }
    const QSize picture = PictureSize();
    if (event->modifiers() & Qt::ControlModifier) {
        // Whole notches only, so a fine wheel or a touch pad zooms by the
        // same ladder steps as a notched wheel.
        wheelRemainder_ += event->angleDelta().y();
        const int notches = wheelRemainder_ / 120;
        wheelRemainder_ -= notches * 120;
        if (notches != 0)
            RequestZoom(ZoomAbout(zoom_, picture, size(), event->position(), notches));
        event->accept();
        return;
    }
    if (zoom_.fitted) {
        event->ignore();
        return;
    }
    QPointF delta = event->pixelDelta().isNull()
                        ? QPointF(event->angleDelta()) / 120.0 * kWheelPanPixels
                        : QPointF(event->pixelDelta());
    if (event->modifiers() & Qt::ShiftModifier) delta = QPointF(delta.y(), delta.x());
    RequestZoom(PanBy(zoom_, picture, size(), delta));
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !zoom_.fitted && raster_ != nullptr) {
        dragFrom_ = event->position();
        UpdateCursor();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
        const QPointF delta = event->position() - *dragFrom_;
        dragFrom_ = event->position();
        RequestZoom(PanBy(zoom_, PictureSize(), size(), delta));
    }
    // A tip already up follows the pointer from pixel to pixel.
    if (QToolTip::isVisible())
        ShowInfo(event->position().toPoint(), event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragFrom_) {
        dragFrom_.reset();
        UpdateCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !zoom_.fitted) {
        dragFrom_.reset();
        RequestZoom(ViewZoom{});
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace pixoran
