#include "image_view.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

namespace pixoran {

namespace {

// Every n-th pixel of `raster`, at most `limit` in each direction. Smooth
// scaling works on a 32-bit copy of its source; sampling a large picture down
// first keeps that copy near the view's size instead of the picture's.
QImage Sampled(const PreviewRaster& raster, QSize limit) {
    const int32_t width = std::min(raster.Width(), limit.width());
    const int32_t height = std::min(raster.Height(), limit.height());
    QImage sampled(width, height, QImage::Format_BGR888);
    std::vector<size_t> columns(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
        columns[static_cast<size_t>(x)] =
            3 * static_cast<size_t>(int64_t{x} * raster.Width() / width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from =
            raster.Row(static_cast<int32_t>(int64_t{y} * raster.Height() / height));
        uint8_t* to = sampled.scanLine(y);
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(to + 3 * x, from + columns[static_cast<size_t>(x)], 3);
    }
    return sampled;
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

ViewPlaces LayoutViews(int panelWidth, int panelHeight) {
    const int m = 8;
    const int w = (panelWidth - 3 * m) / 2;  // C++ division truncates towards zero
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
        QImage source(raster_->Data(), raster_->Width(), raster_->Height(),
                      static_cast<qsizetype>(raster_->Stride()), QImage::Format_BGR888);
        const QSize limit = pixels * 2;
        if (raster_->Width() > limit.width() || raster_->Height() > limit.height())
            source = Sampled(*raster_, limit);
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

}  // namespace pixoran
