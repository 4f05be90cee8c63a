// The two image views of the window and the rules that place and scale them.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>

#include "pixoran/core/preview_raster.h"

namespace pixoran {

// The size at which a picture of `picture` pixels is drawn in a view of `view`
// pixels: the aspect ratio kept; a picture wider than high fitted to the view's
// width first, any other to its height first; if it then overflows the other
// axis, fitted to that axis instead; sizes truncated to whole pixels. Small
// pictures are enlarged the same way. An empty picture or view gives 0 × 0.
QSize FitPictureSize(QSize picture, QSize view);

// The places of Image1 and Image2 in a panel of panelWidth × panelHeight:
// margins of 8, w = (panelWidth − 24) / 2 truncated towards zero,
// h = panelHeight − 16; Image1 at (8, 8), Image2 at (16 + w, 8), both w × h.
// A panel narrower than 24 or lower than 16 gives negative sizes.
struct ViewPlaces {
    int top, height;
    int left1, left2, width;
};
ViewPlaces LayoutViews(int panelWidth, int panelHeight);

// A view that shows a raster scaled by FitPictureSize from its top-left
// corner. The view does not own the raster: the window keeps it alive while it
// is shown and calls PictureChanged after changing it. The raster's rows are
// wrapped for display without a copy.
class ImageView : public QWidget {
  public:
    explicit ImageView(QWidget* parent);

    // Shows `raster`, or nothing for nullptr.
    void SetPicture(const PreviewRaster* raster);
    const PreviewRaster* Picture() const { return raster_; }
    // The raster's size or pixels changed: drop the scaled copy and repaint.
    void PictureChanged();
    // Where the picture is drawn, in view coordinates; empty when nothing is.
    QRect PictureRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const PreviewRaster* raster_ = nullptr;
    QPixmap scaled_;  // the picture at PictureRect's size, made on demand
};

}  // namespace pixoran
