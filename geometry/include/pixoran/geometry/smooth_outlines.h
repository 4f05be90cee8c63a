// Smooth outlines: sub-pixel contours of a grey field, simplified within a
// tolerance without changing their topology, handed to a geometry sink as
// polygons on a fine grid.
//
// Grid as in geometry_sink.h: x to the right, y upwards, (0, 0) the lower-left
// corner of the picture, pixel (x, y) the one whose lower-left corner is
// (x, y); field row 0 is the bottom row of the picture. A fine point is in
// units of 1 / unitsX of a pixel edge along x and 1 / unitsY along y.
//
// Words used below:
// - value: the field's byte of a pixel, taken at the pixel's centre
//   (x + 0.5, y + 0.5); beyond the picture each side repeats its outermost
//   pixels.
// - level: an integer e in 0..256. Its area is the part of the picture's
//   rectangle where the field lies below e - 0.5, as marching squares draws
//   it: between two neighbouring centres on opposite sides of e - 0.5 the
//   boundary crosses at the point found by linear interpolation, and within
//   the square between four centres it joins those points with straight
//   segments. Where the corners of a square alternate (a saddle), the two
//   corners below the level are joined when the mean of the four values is
//   below e - 0.5, and kept apart otherwise. Pixels below e are inside, every
//   other pixel outside; an area that reaches the picture's edge is cut off by
//   it.
// - iso-line: the boundary of a level's area inside the rectangle, each part
//   a closed loop or an arc from edge to edge. Iso-lines of different levels
//   never cross or touch.
// - region: the area of one level less that of a lower one (a band), or the
//   area of one level alone.
// - simplification: every iso-line's points are rounded to the fine grid,
//   then runs of them are replaced by straight chords, greedily from a loop's
//   fixed points, where the chord stays within the tolerance of every point
//   it replaces, crosses or touches no other line (nor the line's own other
//   chords), and leaves every pixel centre on its side. Fixed points stay:
//   where an iso-line meets the picture's edge, the picture's corners, and the
//   topmost (then leftmost) point of each closed loop. All levels are
//   simplified together and once, so two regions that share an iso-line share
//   it exactly.
// - cut: the zero-width pair of edges that joins a hole to an outline above
//   it, the outer one or that of another hole: from the hole's topmost (then
//   leftmost) point towards the first outline straight above, to the grid
//   point on that outline's edge nearest to where the vertical meets it, or
//   to the edge's end, or failing those to a nearby point of an outline,
//   whichever it reaches first without meeting anything else. A cut never
//   adds a point off the outlines, so regions that share a line still share
//   it exactly.
// - piece: a part of a polygon divided off along a horizontal line of the
//   fine grid where the polygon would exceed the vertex limit: a line through
//   none of its points near the middle of them, cut where the polygon's edges
//   cross it at the grid points next to the crossings (on whichever side
//   moves no pixel centre and meets no other edge). Where another region
//   shares the lines (bands), the outline must not move at all: it is cut at
//   the grid point of each crossing edge nearest the line instead (an end of
//   the edge where none lies between), and the division runs straight from
//   cut to cut, close to the line but not on it, or where that would meet an
//   outline, from each cut to a grid point of the line inside the region
//   and along the line between them. Two cuts may meet only at the tip of a
//   notch whose edges both cross the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixoran/geometry/geometry_sink.h"

namespace pixoran {

struct SmoothOptions {
    // The largest distance, in pixels, between a simplified line and the
    // iso-line it stands for (beyond the rounding to the fine grid).
    double tolerancePx = 0.5;
    // Fine units per pixel edge, both at least 1.
    int64_t unitsX = 1;
    int64_t unitsY = 1;
};

// The iso-lines of a field for a set of levels, traced and simplified once;
// each region is then written from them.
class SmoothOutlines {
  public:
    // field: width × height values, row y (0 = bottom) starting at
    // field + y × stride; it is read only here. levels: strictly increasing,
    // each in 0..256. Throws std::bad_alloc when the lines do not fit in
    // memory, std::invalid_argument for levels out of order or range.
    SmoothOutlines(const uint8_t* field, int32_t width, int32_t height, ptrdiff_t stride,
                   const std::vector<int32_t>& levels, const SmoothOptions& options);
    ~SmoothOutlines();
    SmoothOutlines(const SmoothOutlines&) = delete;
    SmoothOutlines& operator=(const SmoothOutlines&) = delete;

    // Writes the region of level index `upper` (into the levels given) less
    // that of level index `lower` (-1: nothing taken away) as polygons on
    // the fine grid: one per connected part of the region, its holes joined
    // by cuts, divided into pieces where it would exceed maxVertices points
    // (0: no limit; smaller limits than 8 are raised to 8). Polygons come in
    // the order of their topmost, then leftmost points; pieces of one polygon
    // from the top. `shared`: another region written from these lines shares
    // them (bands), so that pieces may not move them.
    void WriteRegion(int32_t lower, int32_t upper, int32_t maxVertices, GeometrySink& sink,
                     bool shared = false) const;

  private:
    struct Lines;
    std::unique_ptr<Lines> lines_;
};

}  // namespace pixoran
