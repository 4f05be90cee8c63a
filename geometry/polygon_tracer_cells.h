// The tests of one corner triple and of one edge, shared by the rules (which
// try every position in list order) and by the fast tracer (which tries only
// the positions where the outline changed). Keeping one copy of each test is
// what makes the two forms absorb the same cells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "pixoran/core/memory.h"
#include "pixoran/geometry/bit_mask.h"
#include "pixoran/geometry/geometry_sink.h"
#include "polygon_tracer_rules.h"

namespace pixoran::tracer {

// Room for budget + 1 points. The stop rule keeps a list within that for any
// budget of 5 or more; a smaller one (callers clamp to 200 and up) still gets
// room for the seed and one cycle.
inline int32_t ListCapacity(int32_t maxPolygonNodes) { return std::max(maxPolygonNodes, 5) + 1; }

// The one point list of a pass, taken through AllocateBytes so that a machine
// without the memory gives EOutOfMemory.
class PointBuffer {
  public:
    explicit PointBuffer(int32_t maxPolygonNodes)
        : bytes_(AllocateBytes(static_cast<size_t>(ListCapacity(maxPolygonNodes)) *
                               sizeof(GridPoint))) {}
    // operator new[] storage is aligned for any fundamental type, and a
    // GridPoint is two plain integers.
    GridPoint* Points() { return reinterpret_cast<GridPoint*>(bytes_.get()); }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
};

// The cells the rules read and clear, addressed by one index, y × pitch + x,
// so that a walk along a row or a column steps by a fixed stride. The rules
// and the reference tracer work on a byte mask, the fast tracer on a bit
// mask; the tests below are written once for both.
struct ByteCells {
    uint8_t* mask;
    size_t pitch;  // the width
    bool Test(size_t index) const { return mask[index] != 0; }
    void Clear(size_t index) { mask[index] = 0; }
};

struct BitCells {
    uint64_t* words;
    size_t pitch;  // a multiple of 64
    bool Test(size_t index) const { return bits::Test(words, index); }
    void Clear(size_t index) { bits::Clear(words, index); }
};

inline size_t CellIndex(int32_t x, int32_t y, size_t pitch) {
    return static_cast<size_t>(x) + static_cast<size_t>(y) * pitch;
}

// The notch test of triple k (points k, k + 1, k + 2): when A = point k and
// B = point k + 2 span one cell Z that is set, moves point k + 1 to the corner
// of Z opposite it, clears Z and returns true. Z lies inside the grid because
// its coordinates are the smaller of two different point coordinates.
template <typename Cells>
inline bool FillNotchAt(GridPoint* points, int32_t k, Cells& cells) {
    const GridPoint a = points[k];
    const GridPoint b = points[k + 2];
    if (a.x == b.x || a.y == b.y) return false;
    const size_t z = CellIndex(std::min(a.x, b.x), std::min(a.y, b.y), cells.pitch);
    if (!cells.Test(z)) return false;
    GridPoint& c = points[k + 1];
    c = GridPoint{c.x == a.x ? b.x : a.x, c.y == a.y ? b.y : a.y};
    cells.Clear(z);
    return true;
}

// FillNotchAt's test alone: true when triple k spans one cell that is set.
template <typename Cells>
inline bool NotchQualifies(const GridPoint* points, int32_t k, const Cells& cells) {
    const GridPoint a = points[k];
    const GridPoint b = points[k + 2];
    if (a.x == b.x || a.y == b.y) return false;
    return cells.Test(CellIndex(std::min(a.x, b.x), std::min(a.y, b.y), cells.pitch));
}

// Room after position `index`: points index + 1 .. count - 1 move two places up.
inline void OpenStep(GridPoint* points, int32_t count, int32_t index) {
    const int32_t tail = count - 1 - index;
    if (tail > 0)
        std::memmove(points + index + 3, points + index + 1,
                     static_cast<size_t>(tail) * sizeof(GridPoint));
}

// The growth test of edge k (points k, k + 1): the +y or +x side first, then
// the other; the first set cell inside the grid is absorbed, the edge becomes
// a one-pixel bulge around it (two points inserted after k) and true returned.
template <typename Cells>
inline bool GrowEdgeAt(GridPoint* points, int32_t& count, int32_t k, Cells& cells, int32_t width,
                       int32_t height) {
    const GridPoint p = points[k];
    const GridPoint q = points[k + 1];
    const size_t pitch = cells.pitch;
    int32_t dx = 0;
    int32_t dy = 0;
    size_t cell = 0;
    if (p.y == q.y && p.x != q.x) {
        const int32_t c = std::min(p.x, q.x);
        const int32_t y = p.y;
        if (y < height && cells.Test(cell = CellIndex(c, y, pitch))) {
            dy = 1;
        } else if (y > 0 && cells.Test(cell = CellIndex(c, y - 1, pitch))) {
            dy = -1;
        } else {
            return false;
        }
    } else if (p.x == q.x && p.y != q.y) {
        const int32_t r = std::min(p.y, q.y);
        const int32_t x = p.x;
        if (x < width && cells.Test(cell = CellIndex(x, r, pitch))) {
            dx = 1;
        } else if (x > 0 && cells.Test(cell = CellIndex(x - 1, r, pitch))) {
            dx = -1;
        } else {
            return false;
        }
    } else {
        return false;
    }
    OpenStep(points, count, k);
    points[k + 1] = GridPoint{p.x + dx, p.y + dy};
    points[k + 2] = GridPoint{q.x + dx, q.y + dy};
    count += 2;
    cells.Clear(cell);
    return true;
}

// The seed square of cell (x, y), counter-clockwise from its lower-left
// corner; the cell is cleared. Returns the count, 4.
template <typename Cells>
inline int32_t PlaceSeed(GridPoint* points, int32_t x, int32_t y, Cells& cells) {
    points[0] = GridPoint{x, y};
    points[1] = GridPoint{x + 1, y};
    points[2] = GridPoint{x + 1, y + 1};
    points[3] = GridPoint{x, y + 1};
    cells.Clear(CellIndex(x, y, cells.pitch));
    return 4;
}

// FillNotch and GrowEdge: the first triple, or edge, in list order that
// qualifies. The seam's triples and the seam itself are never tried.
template <typename Cells>
inline bool FillFirstNotch(GridPoint* points, int32_t count, Cells& cells) {
    for (int32_t k = 0; k + 2 < count; ++k)
        if (FillNotchAt(points, k, cells)) return true;
    return false;
}
template <typename Cells>
inline bool GrowFirstEdge(GridPoint* points, int32_t& count, Cells& cells, int32_t width,
                          int32_t height) {
    for (int32_t k = 0; k + 1 < count; ++k)
        if (GrowEdgeAt(points, count, k, cells, width, height)) return true;
    return false;
}

// MergeCollinear without its RemoveDuplicates: the pass over straight runs.
void MergeRuns(GridPoint* points, int32_t& count);

// MergeCollinear, then one record: a box when exactly four points remain
// (points 0 and 2 are opposite corners), else a polygon. `clean` says the
// list is known to hold nothing for RemoveDuplicates, which is then skipped.
void WriteTraced(GridPoint* points, int32_t& count, GeometrySink& sink, bool clean);

}  // namespace pixoran::tracer
