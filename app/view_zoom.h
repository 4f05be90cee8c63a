// How the two image views show their picture: fitted, as the window starts
// (FitPictureSize, drawn from the view's top-left corner), or zoomed in to look
// at single pixels.
//
// Coordinates: view points in the view's pixels from its top-left corner;
// picture points in picture pixels from the picture's top-left corner (pixel
// (x, y) covers the square from (x, y) to (x + 1, y + 1)). A zoomed view shows
// picture point `origin` at the view's top-left corner and `scale` view pixels
// per picture pixel; both views of the window share one zoom, so they show
// the same part of their pictures.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <optional>

namespace pixoran {

// The largest zoom: one picture pixel as a square of 32 view pixels.
inline constexpr double kMaxZoomScale = 32;

struct ViewZoom {
    bool fitted = true;  // today's view; scale and origin are unused then
    double scale = 1;    // view pixels per picture pixel
    QPointF origin;      // the picture point at the view's top-left corner

    bool operator==(const ViewZoom&) const = default;
};

// The zoom ladder, step 0 being 1: whole numbers upwards (2, 3, 4, 6, 8, 12,
// 16, 24, 32 at step 9, so enlarged pixels are equal squares), their inverses
// downwards (1/2, 1/3, 1/4, 1/6, ...), without end below.
double ZoomLadder(int step);

// The scale at which the fitted view draws `picture` in `view`: the fitted
// width over the picture's width (0 when nothing is drawn).
double FittedScale(QSize picture, QSize view);

// Turns the zoom by `notches` wheel notches (positive: in) about the view
// point `pointer`: each notch goes to the next ladder step above (or below)
// the current scale, at most kMaxZoomScale; the picture point under the
// pointer stays under it. Zooming out to the fitted scale or below gives the
// fitted view; a picture whose fitted scale is already kMaxZoomScale or more
// stays fitted. An empty picture or view stays fitted.
ViewZoom ZoomAbout(const ViewZoom& zoom, QSize picture, QSize view, QPointF pointer, int notches);

// Moves a zoomed picture by `delta` view pixels (a drag: the picture follows
// the pointer). The fitted view does not move.
ViewZoom PanBy(const ViewZoom& zoom, QSize picture, QSize view, QPointF delta);

// Keeps a zoomed picture covering as much of the view as it can: along an
// axis where the enlarged picture is wider than the view, no empty band shows
// at either end; along an axis where it fits, it starts at the view's edge,
// as the fitted view does. The fitted view is returned as it is.
ViewZoom Clamped(const ViewZoom& zoom, QSize picture, QSize view);

// Where the picture lies in the view, in view coordinates: for the fitted
// view the rectangle from the top-left corner with FitPictureSize; for a
// zoomed one the picture enlarged by scale, shifted by origin (after Clamped).
QRectF PictureArea(const ViewZoom& zoom, QSize picture, QSize view);

// The picture pixel under a view point, or nothing outside the picture.
std::optional<QPoint> PixelAt(const ViewZoom& zoom, QSize picture, QSize view, QPointF point);

// The picture pixels a zoomed view shows at least in part (clipped to the
// picture), and where that block of pixels is drawn in view coordinates, its
// corners on whole view pixels so that enlarged pixels stay equal squares.
struct VisibleBlock {
    QRect pixels;  // in picture pixels
    QRect target;  // in view pixels
};
VisibleBlock VisiblePixels(const ViewZoom& zoom, QSize picture, QSize view);

}  // namespace pixoran
