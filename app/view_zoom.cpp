#include "view_zoom.h"

#include <algorithm>
#include <cmath>

#include "image_view.h"

namespace pixoran {

namespace {

// Scales closer than this are the same ladder step (they are products and
// quotients of small whole numbers, computed in double).
constexpr double kSameScale = 1e-9;

bool Empty(QSize size) { return size.width() <= 0 || size.height() <= 0; }

// The lowest ladder step strictly above `scale`.
int StepAbove(double scale) {
    int step = 0;
    while (ZoomLadder(step - 1) > scale * (1 + kSameScale)) --step;
    while (ZoomLadder(step) <= scale * (1 + kSameScale)) ++step;
    return step;
}

// The highest ladder step strictly below `scale`.
int StepBelow(double scale) {
    int step = 0;
    while (ZoomLadder(step + 1) < scale * (1 - kSameScale)) ++step;
    while (ZoomLadder(step) >= scale * (1 - kSameScale)) --step;
    return step;
}

// One axis of Clamped: the origin that keeps `pictureLength` picture pixels at
// `scale` within `viewLength` view pixels, on a whole view pixel.
double ClampedOrigin(double origin, int pictureLength, int viewLength, double scale) {
    const double extent = pictureLength * scale;
    if (extent <= viewLength) return 0;
    const double largest = pictureLength - viewLength / scale;
    // Snapped to a whole view pixel, so enlarged pixels start on pixel edges
    // and the pixel under the pointer is the one drawn there.
    const double snapped = std::round(origin * scale) / scale;
    return std::clamp(snapped, 0.0, largest);
}

}  // namespace

double ZoomLadder(int step) {
    if (step < 0) return 1 / ZoomLadder(-step);
    if (step == 0) return 1;
    // 2, 3, 4, 6, 8, 12, ...: a power of two, or three times one.
    return step % 2 == 1 ? std::ldexp(1.0, (step + 1) / 2) : 3 * std::ldexp(1.0, (step - 2) / 2);
}

double FittedScale(QSize picture, QSize view) {
    if (Empty(picture)) return 0;
    return static_cast<double>(FitPictureSize(picture, view).width()) / picture.width();
}

ViewZoom ZoomAbout(const ViewZoom& zoom, QSize picture, QSize view, QPointF pointer, int notches) {
    if (Empty(picture) || Empty(view)) return {};
    const double fitted = FittedScale(picture, view);
    const double from = zoom.fitted ? fitted : zoom.scale;
    const QPointF origin = zoom.fitted ? QPointF() : zoom.origin;

    double to = from;
    if (notches > 0) {
        for (int i = 0; i < notches && to < kMaxZoomScale; ++i)
            to = std::min(kMaxZoomScale, ZoomLadder(StepAbove(to)));
    } else {
        for (int i = 0; i < -notches && to > fitted; ++i) to = ZoomLadder(StepBelow(to));
    }
    if (to <= fitted * (1 + kSameScale)) return {};

    // The picture point under the pointer stays there.
    const QPointF under = origin + pointer / from;
    ViewZoom result;
    result.fitted = false;
    result.scale = to;
    result.origin = under - pointer / to;
    return Clamped(result, picture, view);
}

ViewZoom PanBy(const ViewZoom& zoom, QSize picture, QSize view, QPointF delta) {
    if (zoom.fitted) return zoom;
    ViewZoom result = zoom;
    result.origin -= delta / zoom.scale;
    return Clamped(result, picture, view);
}

ViewZoom Clamped(const ViewZoom& zoom, QSize picture, QSize view) {
    if (zoom.fitted) return zoom;
    ViewZoom result = zoom;
    result.origin.setX(ClampedOrigin(zoom.origin.x(), picture.width(), view.width(), zoom.scale));
    result.origin.setY(ClampedOrigin(zoom.origin.y(), picture.height(), view.height(), zoom.scale));
    return result;
}

QRectF PictureArea(const ViewZoom& zoom, QSize picture, QSize view) {
    if (Empty(picture)) return {};
    if (zoom.fitted) return QRectF(QPointF(0, 0), QSizeF(FitPictureSize(picture, view)));
    const ViewZoom z = Clamped(zoom, picture, view);
    return {-z.origin * z.scale, QSizeF(picture) * z.scale};
}

std::optional<QPoint> PixelAt(const ViewZoom& zoom, QSize picture, QSize view, QPointF point) {
    if (Empty(picture)) return std::nullopt;
    double x, y;
    if (zoom.fitted) {
        const QSize drawn = FitPictureSize(picture, view);
        if (drawn.isEmpty()) return std::nullopt;
        x = point.x() * picture.width() / drawn.width();
        y = point.y() * picture.height() / drawn.height();
    } else {
        const ViewZoom z = Clamped(zoom, picture, view);
        x = z.origin.x() + point.x() / z.scale;
        y = z.origin.y() + point.y() / z.scale;
    }
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

VisibleBlock VisiblePixels(const ViewZoom& zoom, QSize picture, QSize view) {
    if (zoom.fitted || Empty(picture) || Empty(view)) return {};
    const ViewZoom z = Clamped(zoom, picture, view);
    const double s = z.scale;
    const int left = static_cast<int>(std::floor(z.origin.x()));
    const int top = static_cast<int>(std::floor(z.origin.y()));
    const int right = static_cast<int>(
        std::min<double>(picture.width(), std::ceil(z.origin.x() + view.width() / s)));
    const int bottom = static_cast<int>(
        std::min<double>(picture.height(), std::ceil(z.origin.y() + view.height() / s)));
    if (right <= left || bottom <= top) return {};
    const auto at = [s](int pixel, double origin) {
        return static_cast<int>(std::lround((pixel - origin) * s));
    };
    const int targetLeft = at(left, z.origin.x());
    const int targetTop = at(top, z.origin.y());
    return {QRect(left, top, right - left, bottom - top),
            QRect(targetLeft, targetTop, at(right, z.origin.x()) - targetLeft,
                  at(bottom, z.origin.y()) - targetTop)};
}

}  // namespace pixoran
