#include "app/image_view.h"

#include <QImage>
#include <QPainter>

namespace pixoran {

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

ViewPlaces LayoutViews(int panelWidth, int panelHeight) {
    const int m = 8;
    const int w = (panelWidth - 3 * m) / 2;   // C++ division truncates towards zero
    const int h = panelHeight - 2 * m;
    return {m, h, m, 2 * m + w, w};
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // The panel's gradient shows through around the picture.
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageView::SetPicture(const PreviewRaster* raster) {
    raster_ = raster;
    PictureChanged();
}

void ImageView::PictureChanged() {
    scaled_ = QPixmap();
    update();
}

QRect ImageView::PictureRect() const {
    if (raster_ == nullptr) return {};
    return {QPoint(0, 0), FitPictureSize(QSize(raster_->Width(), raster_->Height()), size())};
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

    const QRect target = PictureRect();
    if (target.isEmpty()) return;
    // Scaled for the screen's pixels, so the view is sharp on dense screens.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    if (scaled_.size() != pixels) {
        const QImage wrapped(raster_->Data(), raster_->Width(), raster_->Height(),
                             static_cast<qsizetype>(raster_->Stride()), QImage::Format_BGR888);
        // Shrinking averages pixels so fine structure stays visible;
        // enlarging keeps the pixels square, as a mask tool should show them.
        const bool shrinking = pixels.width() < raster_->Width();
        scaled_ = QPixmap::fromImage(wrapped.scaled(
            pixels, Qt::IgnoreAspectRatio,
            shrinking ? Qt::SmoothTransformation : Qt::FastTransformation));
        scaled_.setDevicePixelRatio(ratio);
    }
    painter.drawPixmap(target.topLeft(), scaled_);
}

}  // namespace pixoran
