// The image view of the window and the rule that scales a picture into it.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "pixoran/core/preview_raster.h"
#include "view_zoom.h"

namespace pixoran {

// The size at which a picture of `picture` pixels is drawn in a view of `view`
// pixels: the aspect ratio kept; a picture wider than high fitted to the view's
// width first, any other to its height first; if it then overflows the other
// axis, fitted to that axis instead; sizes truncated to whole pixels. Small
// pictures are enlarged the same way. An empty picture or view gives 0 × 0.
QSize FitPictureSize(QSize picture, QSize view);

// A view that shows a raster scaled by FitPictureSize from its top-left
// corner, or zoomed in (view_zoom.h). The view does not own the raster: the
// window keeps it alive while it is shown and calls PictureChanged after
// changing it. The raster's rows are wrapped for display without a copy.
//
// With a picture shown, the mouse looks at its pixels: the wheel with Ctrl
// zooms about the pointer, dragging with the left button (or the wheel alone,
// with Shift sideways) moves a zoomed picture, and a double click goes back to
// the fitted view. These ask ZoomChanged for the new zoom, so the window can
// give it to both views; without a handler the view takes it itself. At the
// fitted view the wheel alone and dragging do nothing.
class ImageView : public QWidget {
  public:
    explicit ImageView(QWidget* parent);

    // Shows `raster`, or nothing for nullptr.
    void SetPicture(const PreviewRaster* raster);
    const PreviewRaster* Picture() const { return raster_; }
    // The raster's size or pixels changed: drop the scaled copy and repaint.
    void PictureChanged();
    // Where the picture is drawn, in view coordinates; empty when nothing is.
    // Zoomed, it reaches past the view's edges.
    QRect PictureRect() const;

    void SetZoom(const ViewZoom& zoom);
    const ViewZoom& Zoom() const { return zoom_; }
    // The picture pixel under a point of the view, if any.
    std::optional<QPoint> PixelAt(QPointF point) const;

    // A zoom the user asked for with the mouse.
    std::function<void(const ViewZoom&)> ZoomChanged;
    // The tool tip for the pointer over `pixel` (nothing: outside the
    // picture); an empty text shows no tip.
    std::function<QString(std::optional<QPoint> pixel)> InfoText;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    QSize PictureSize() const;
    void RequestZoom(const ViewZoom& zoom);
    void ShowInfo(QPoint localPos, QPoint globalPos);
    void UpdateCursor();

    const PreviewRaster* raster_ = nullptr;
    QPixmap scaled_;  // the picture at PictureRect's size, made on demand
    ViewZoom zoom_;
    QPixmap zoomed_;            // the visible block of a zoomed picture, made on demand
    VisibleBlock zoomedBlock_;  // what zoomed_ shows and where
    std::optional<QPointF> dragFrom_;
    int wheelRemainder_ = 0;  // eighths of a degree not yet a whole notch
};

}  // namespace pixoran
