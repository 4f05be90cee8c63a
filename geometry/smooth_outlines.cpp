#include "pixoran/geometry/smooth_outlines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace pixoran {

void GeometrySink::WriteFinePolygon(const FinePoint*, int32_t) {
    throw std::logic_error("this geometry sink takes no smooth outlines");
}

int32_t GeometrySink::DefineFineCell(const FinePoint*, int32_t) {
    throw std::logic_error("this geometry sink holds no cells");
}

void GeometrySink::PlaceFineCell(int32_t, int64_t, int64_t, int32_t, int64_t) {
    throw std::logic_error("this geometry sink holds no cells");
}

namespace {

using Wide = __int128;

// Directions of a walk along pixel edges: east, north, west, south.
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

Wide Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return static_cast<Wide>(ax) * by - static_cast<Wide>(ay) * bx;
}

int Sign(Wide v) { return (v > 0) - (v < 0); }

// Which side of the line p -> q the point r lies on: 1 left, -1 right, 0 on it.
int Side(FinePoint p, FinePoint q, FinePoint r) {
    return Sign(Cross(q.x - p.x, q.y - p.y, r.x - p.x, r.y - p.y));
}

bool WithinBox(FinePoint p, FinePoint q, FinePoint r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
}

// Whether the closed segments p-q and r-s have a point in common.
bool SegmentsMeet(FinePoint p, FinePoint q, FinePoint r, FinePoint s) {
    if (std::max(p.x, q.x) < std::min(r.x, s.x) || std::max(r.x, s.x) < std::min(p.x, q.x) ||
        std::max(p.y, q.y) < std::min(r.y, s.y) || std::max(r.y, s.y) < std::min(p.y, q.y))
        return false;
    const int d1 = Side(p, q, r), d2 = Side(p, q, s), d3 = Side(r, s, p), d4 = Side(r, s, q);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return (d1 == 0 && WithinBox(p, q, r)) || (d2 == 0 && WithinBox(p, q, s)) ||
           (d3 == 0 && WithinBox(r, s, p)) || (d4 == 0 && WithinBox(r, s, q));
}

// The grid line through the centres of pixel row or column p: exact for an
// even number of units per pixel, else half a unit above or right of them.
int64_t CentreLine(int32_t p, int64_t units) { return ((2 * int64_t{p} + 1) * units + 1) / 2; }

// Where, along the axis from pixel pa (value a, below level j) to its
// neighbour pb (value b, not below), level j's line crosses: interpolated,
// rounded to the grid, then kept more than one unit from either centre (at
// least 1.5 units with an odd number of units per pixel, whose points lie
// half a unit off the centre lines), so that no centre ever lies on a line
// or beyond it; and the crossings of all the levels between a and b keep
// their order along the side, a unit apart, as far as the side has room.
int64_t CrossingAt(const std::vector<int32_t>& levels, int32_t j, int a, int b, int32_t pa,
                   int32_t pb, int64_t units) {
    const int64_t low = std::min(pa, pb);
    const int64_t margin = units % 2 == 0 ? 2 : 3;
    const int64_t first = ((2 * low + 1) * units + margin) / 2;
    const int64_t last = ((2 * low + 3) * units - margin) / 2;
    const int64_t room = std::max<int64_t>(last - first, 0);
    // Distances from pa's end of the side.
    auto ideal = [&](int32_t i) {
        const double t = (levels[static_cast<size_t>(i)] - 0.5 - a) / static_cast<double>(b - a);
        const int64_t at = std::llround((pa + 0.5 + t * (pb - pa)) * static_cast<double>(units));
        const int64_t distance = pa < pb ? at - first : last - at;
        return std::clamp<int64_t>(distance, 0, room);
    };
    int64_t distance = ideal(j);
    if (levels.size() > 1) {
        // The levels that cross this side: those in a + 1 .. b.
        const auto lo = static_cast<int32_t>(std::upper_bound(levels.begin(), levels.end(), a) -
                                             levels.begin());
        const auto hi = static_cast<int32_t>(std::upper_bound(levels.begin(), levels.end(), b) -
                                             levels.begin() - 1);
        // Strictly increasing from pa's end: up from the first, then down
        // from the last.
        std::vector<int64_t> d(static_cast<size_t>(hi - lo + 1));
        for (int32_t i = lo; i <= hi; ++i) d[static_cast<size_t>(i - lo)] = ideal(i);
        for (size_t k = 1; k < d.size(); ++k) d[k] = std::max(d[k], d[k - 1] + 1);
        d.back() = std::min(d.back(), room);
        for (size_t k = d.size() - 1; k-- > 0;) d[k] = std::min(d[k], d[k + 1] - 1);
        distance = std::clamp<int64_t>(d[static_cast<size_t>(j - lo)], 0, room);
    }
    return pa < pb ? first + distance : last - distance;
}

enum : uint8_t {
    kFixed = 1,    // never removed by the simplification
    kOnEdge = 2,   // on the picture's edge (fixed too)
    kRemoved = 4,  // replaced by a chord
};

// A point of an iso-line. Beside each point that lies inside the picture
// stand two pixel centres, the one inside the level (px, py) and its
// neighbour outside in direction `outside`; the simplification keeps them on
// their sides.
struct Vertex {
    FinePoint at;
    int32_t next;
    int32_t prev;
    int32_t px;
    int32_t py;
    uint8_t outside;
    uint8_t flags;
};

struct LineLoop {
    int32_t first;  // a fixed point: the topmost, then leftmost, of a closed loop
    int32_t level;
    bool onEdge;  // reaches the picture's edge
};

// Segments by the buckets of a coarse grid their bounding boxes touch. A
// segment is stored as its first point and the point after it; an entry whose
// first point has been removed or now leads elsewhere is stale and skipped.
// The segments known at the start are stored together, bucket by bucket
// (Build); those that come later (Insert) in lists of their own.
class SegmentIndex {
  public:
    SegmentIndex(int64_t spanX, int64_t spanY, int64_t bucketX, int64_t bucketY)
        : bucketX_(std::max<int64_t>(bucketX, 1)), bucketY_(std::max<int64_t>(bucketY, 1)) {
        columns_ = static_cast<int32_t>(spanX / bucketX_ + 1);
        rows_ = static_cast<int32_t>(spanY / bucketY_ + 1);
        starts_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_) + 1, 0);
    }

    struct Entry {
        int32_t from;
        int32_t to;
    };

    struct Span {
        const Entry* first;
        const Entry* last;
        const Entry* begin() const { return first; }
        const Entry* end() const { return last; }
    };

    // The first segments: `each(emit)` calls emit(p, q, entry) for every
    // one, the same each time (it is called twice).
    template <class Each>
    void Build(Each&& each) {
        each([&](FinePoint p, FinePoint q, Entry) {
            ForRange(p, q, [&](size_t b) { ++starts_[b + 1]; });
        });
        for (size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
        entries_.resize(starts_.back());
        std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
        each([&](FinePoint p, FinePoint q, Entry entry) {
            ForRange(p, q, [&](size_t b) { entries_[next[b]++] = entry; });
        });
    }

    void Insert(FinePoint p, FinePoint q, Entry entry) {
        if (extra_.empty()) extra_.resize(starts_.size() - 1);
        ForRange(p, q, [&](size_t b) { extra_[b].push_back(entry); });
    }

    // f(span) for the entries of every bucket the box of p and q touches.
    template <class F>
    void ForBuckets(FinePoint p, FinePoint q, F&& f) const {
        ForRange(p, q, [&](size_t b) { Visit(b, f); });
    }

    template <class F>
    void ForBucket(int32_t column, int32_t row, F&& f) const {
        Visit(
            static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column),
            f);
    }

    int32_t Column(int64_t x) const {
        return static_cast<int32_t>(std::clamp<int64_t>(x / bucketX_, 0, columns_ - 1));
    }
    int32_t Row(int64_t y) const {
        return static_cast<int32_t>(std::clamp<int64_t>(y / bucketY_, 0, rows_ - 1));
    }
    int32_t Rows() const { return rows_; }
    int64_t BucketY() const { return bucketY_; }

  private:
    template <class F>
    void ForRange(FinePoint p, FinePoint q, F&& f) const {
        const int32_t x0 = Column(std::min(p.x, q.x)), x1 = Column(std::max(p.x, q.x));
        const int32_t y0 = Row(std::min(p.y, q.y)), y1 = Row(std::max(p.y, q.y));
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                f(static_cast<size_t>(y) * static_cast<size_t>(columns_) + static_cast<size_t>(x));
    }

    template <class F>
    void Visit(size_t b, F& f) const {
        if (starts_[b] != starts_[b + 1])
            f(Span{entries_.data() + starts_[b], entries_.data() + starts_[b + 1]});
        if (!extra_.empty() && !extra_[b].empty())
            f(Span{extra_[b].data(), extra_[b].data() + extra_[b].size()});
    }

    int64_t bucketX_;
    int64_t bucketY_;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    std::vector<size_t> starts_;  // bucket b's first segments: entries_[starts_[b] .. starts_[b+1])
    std::vector<Entry> entries_;
    std::vector<std::vector<Entry>> extra_;
};

// How far along the picture's edge a point on it lies, counter-clockwise from
// the lower-left corner.
int64_t EdgePosition(FinePoint p, FinePoint far) {
    if (p.y == 0 && p.x < far.x) return p.x;
    if (p.x == far.x && p.y < far.y) return far.x + p.y;
    if (p.y == far.y && p.x > 0) return far.x + far.y + (far.x - p.x);
    return 2 * far.x + far.y + (far.y - p.y);
}

bool ShareAnEdgeSide(FinePoint p, FinePoint q, FinePoint far) {
    return (p.x == 0 && q.x == 0) || (p.y == 0 && q.y == 0) || (p.x == far.x && q.x == far.x) ||
           (p.y == far.y && q.y == far.y);
}

// A closed outline of a region, the region on its left.
using Ring = std::vector<FinePoint>;

// Where a line straight up from a point first meets an outline: the ring,
// its edge (from its point `edge`) and the height there as the fraction
// num / den.
struct Hit {
    int32_t ring = -1;
    int32_t edge = 0;
    Wide num = 0;
    Wide den = 1;
};

Hit ShootUp(const std::vector<Ring>& rings, const SegmentIndex& index, FinePoint from) {
    Hit best;
    const int32_t column = index.Column(from.x);
    for (int32_t row = index.Row(from.y); row < index.Rows(); ++row) {
        index.ForBucket(column, row, [&](const SegmentIndex::Span& bucket) {
            for (const SegmentIndex::Entry& e : bucket) {
                const Ring& ring = rings[static_cast<size_t>(e.from)];
                const FinePoint p = ring[static_cast<size_t>(e.to)];
                const FinePoint q = ring[(static_cast<size_t>(e.to) + 1) % ring.size()];
                if (from.x < std::min(p.x, q.x) || from.x > std::max(p.x, q.x)) continue;
                Wide num, den;
                if (p.x == q.x) {
                    num = std::min(p.y, q.y);
                    den = 1;
                } else {
                    den = q.x - p.x;
                    num = static_cast<Wide>(p.y) * den +
                          static_cast<Wide>(from.x - p.x) * (q.y - p.y);
                    if (den < 0) {
                        den = -den;
                        num = -num;
                    }
                }
                if (num <= static_cast<Wide>(from.y) * den) continue;
                if (best.ring >= 0 && num * best.den >= best.num * den) continue;
                best = Hit{e.from, e.to, num, den};
            }
        });
        // Nothing in a higher row of buckets can lie lower than a hit here.
        if (best.ring >= 0 && best.num <= static_cast<Wide>((row + 1) * index.BucketY()) * best.den)
            break;
    }
    return best;
}

// Angles around a point, counter-clockwise from a reference direction, in
// [0, 2 pi), compared exactly.
bool UpperHalf(FinePoint ref, FinePoint v) {
    const Wide c = Cross(ref.x, ref.y, v.x, v.y);
    return c > 0 || (c == 0 && static_cast<Wide>(ref.x) * v.x + static_cast<Wide>(ref.y) * v.y > 0);
}
bool AngleLess(FinePoint ref, FinePoint u, FinePoint v) {
    const bool hu = UpperHalf(ref, u), hv = UpperHalf(ref, v);
    if (hu != hv) return hu;
    return Cross(u.x, u.y, v.x, v.y) > 0;
}
bool SameDirection(FinePoint u, FinePoint v) {
    return Cross(u.x, u.y, v.x, v.y) == 0 &&
           static_cast<Wide>(u.x) * v.x + static_cast<Wide>(u.y) * v.y > 0;
}
// Whether d lies strictly inside the sector swept counter-clockwise from
// `from` to `to`.
bool InSector(FinePoint from, FinePoint to, FinePoint d) {
    if (SameDirection(from, d) || SameDirection(to, d)) return false;
    return AngleLess(from, d, to);
}
FinePoint Minus(FinePoint a, FinePoint b) { return FinePoint{a.x - b.x, a.y - b.y}; }

Wide TwiceArea(const Ring& ring) {
    Wide sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const FinePoint p = ring[i], q = ring[(i + 1) % ring.size()];
        sum += Cross(p.x, p.y, q.x, q.y);
    }
    return sum;
}

}  // namespace

struct SmoothOutlines::Lines {
    int32_t width = 0;
    int32_t height = 0;
    SmoothOptions options;
    FinePoint far{};  // the picture's upper-right corner
    std::vector<int32_t> levels;
    uint8_t cornerValue = 0;  // the lower-left pixel's value: the edge's when no line meets it
    std::vector<Vertex> points;
    std::vector<LineLoop> loops;

    void Trace(const uint8_t* field, ptrdiff_t stride, int32_t levelIndex);
    void Simplify();
    void SimplifyRun(int32_t from, int32_t to, SegmentIndex& index, std::vector<uint32_t>& stamps,
                     uint32_t& stamp, std::vector<int32_t>& candidates);
    bool ChordKeeps(int32_t a, int32_t b, SegmentIndex& index, std::vector<uint32_t>& stamps,
                    uint32_t stamp) const;
    std::vector<Ring> BuildRings(int32_t lower, int32_t upper) const;
};

void SmoothOutlines::Lines::Trace(const uint8_t* field, ptrdiff_t stride, int32_t levelIndex) {
    const int32_t w = width, h = height;
    const int32_t level = levels[static_cast<size_t>(levelIndex)];
    const int64_t ux = options.unitsX, uy = options.unitsY;
    auto value = [&](int32_t x, int32_t y) { return field[y * stride + x]; };
    auto inside = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && value(x, y) < level;
    };
    auto inPicture = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < w && y < h; };
    // The pixels left and right of the edge that leaves corner (x, y) in
    // direction d.
    auto leftOf = [](int32_t x, int32_t y, int d, int32_t& px, int32_t& py) {
        px = d == 0 || d == 3 ? x : x - 1;
        py = d == 0 || d == 1 ? y : y - 1;
    };
    auto rightOf = [](int32_t x, int32_t y, int d, int32_t& px, int32_t& py) {
        px = d == 0 || d == 1 ? x : x - 1;
        py = d == 1 || d == 2 ? y : y - 1;
    };

    std::vector<uint64_t> seenAcross((static_cast<size_t>(w) * static_cast<size_t>(h + 1) + 63) /
                                     64);  // edges along x
    std::vector<uint64_t> seenUp((static_cast<size_t>(w + 1) * static_cast<size_t>(h) + 63) /
                                 64);  // edges along y
    auto mark = [&](std::vector<uint64_t>& bits, size_t i) {
        const bool was = bits[i / 64] >> (i % 64) & 1;
        bits[i / 64] |= uint64_t{1} << (i % 64);
        return was;
    };
    auto seen = [&](const std::vector<uint64_t>& bits, size_t i) {
        return (bits[i / 64] >> (i % 64) & 1) != 0;
    };
    auto acrossIndex = [w](int32_t x, int32_t y) {
        return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
    };
    auto upIndex = [w](int32_t x, int32_t y) {
        return static_cast<size_t>(y) * static_cast<size_t>(w + 1) + static_cast<size_t>(x);
    };

    for (int32_t y = 0; y <= h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool above = y < h && value(x, y) < level;
            const bool below = y > 0 && value(x, y - 1) < level;
            if (above == below || seen(seenAcross, acrossIndex(x, y))) continue;

            // A new loop, inside on the left.
            int32_t cx = above ? x : x + 1, cy = y;
            int d = above ? 0 : 2;
            const int32_t startX = cx, startY = cy;
            const int startD = d;
            const auto loopFirst = static_cast<int32_t>(points.size());
            bool onEdge = false;

            bool havePrevious = false;
            bool previousInterior = false;
            int previousD = 0;
            FinePoint previousCrossing{};
            bool firstInterior = false;
            FinePoint firstCrossing{};
            int firstD = 0;

            auto emit = [&](FinePoint at, int32_t px, int32_t py, uint8_t outside, uint8_t flags) {
                if (static_cast<int32_t>(points.size()) > loopFirst && points.back().at == at) {
                    points.back().flags |= flags;
                    return;
                }
                points.push_back(Vertex{at, 0, 0, px, py, outside, flags});
            };
            // The point where a border edge in direction `borderD` at corner
            // (qx, qy) meets the line of a crossing beside it.
            auto projection = [&](FinePoint crossing, int borderD, int32_t qx, int32_t qy) {
                return borderD == 1 || borderD == 3 ? FinePoint{qx * ux, crossing.y}
                                                    : FinePoint{crossing.x, qy * uy};
            };
            auto cornerEvent = [&](bool interiorBefore, int dBefore, FinePoint crossingBefore,
                                   bool interiorAfter, int dAfter, FinePoint crossingAfter,
                                   int32_t qx, int32_t qy) {
                if (interiorBefore && !interiorAfter) {
                    emit(projection(crossingBefore, dAfter, qx, qy), -1, -1, 0, kFixed | kOnEdge);
                    onEdge = true;
                } else if (!interiorBefore && interiorAfter) {
                    emit(projection(crossingAfter, dBefore, qx, qy), -1, -1, 0, kFixed | kOnEdge);
                    onEdge = true;
                } else if (!interiorBefore && !interiorAfter && dBefore != dAfter) {
                    emit(FinePoint{qx * ux, qy * uy}, -1, -1, 0, kFixed | kOnEdge);
                    onEdge = true;
                }
            };

            do {
                int32_t lx, ly, rx, ry;
                leftOf(cx, cy, d, lx, ly);
                rightOf(cx, cy, d, rx, ry);
                if (d == 0)
                    mark(seenAcross, acrossIndex(cx, cy));
                else if (d == 2)
                    mark(seenAcross, acrossIndex(cx - 1, cy));
                else if (d == 1)
                    mark(seenUp, upIndex(cx, cy));
                else
                    mark(seenUp, upIndex(cx, cy - 1));

                const bool interior = inPicture(rx, ry);
                FinePoint crossing{};
                if (interior) {
                    const int a = value(lx, ly), b = value(rx, ry);
                    if (rx != lx)
                        crossing = FinePoint{CrossingAt(levels, levelIndex, a, b, lx, rx, ux),
                                             CentreLine(ly, uy)};
                    else
                        crossing = FinePoint{CentreLine(lx, ux),
                                             CrossingAt(levels, levelIndex, a, b, ly, ry, uy)};
                }
                if (havePrevious)
                    cornerEvent(previousInterior, previousD, previousCrossing, interior, d,
                                crossing, cx, cy);
                else {
                    firstInterior = interior;
                    firstCrossing = crossing;
                    firstD = d;
                }
                if (interior) emit(crossing, lx, ly, static_cast<uint8_t>((d + 3) & 3), 0);
                havePrevious = true;
                previousInterior = interior;
                previousD = d;
                previousCrossing = crossing;

                // On to the next corner and the way on from it.
                const int32_t nx = cx + kDx[d], ny = cy + kDy[d];
                int32_t ax, ay, bx, by;
                leftOf(nx, ny, d, ax, ay);
                rightOf(nx, ny, d, bx, by);
                const bool leftAhead = inside(ax, ay), rightAhead = inside(bx, by);
                int next;
                if (leftAhead && !rightAhead) {
                    next = d;
                } else if (!leftAhead && !rightAhead) {
                    next = (d + 1) & 3;
                } else if (leftAhead && rightAhead) {
                    next = (d + 3) & 3;
                } else {
                    // A saddle: the two inside pixels, diagonal, are joined
                    // when the mean of the four is below the level.
                    const int sum = value(lx, ly) + value(rx, ry) + value(ax, ay) + value(bx, by);
                    next = sum < 4 * level - 2 ? (d + 3) & 3 : (d + 1) & 3;
                }
                cx = nx;
                cy = ny;
                d = next;
            } while (cx != startX || cy != startY || d != startD);
            cornerEvent(previousInterior, previousD, previousCrossing, firstInterior, firstD,
                        firstCrossing, startX, startY);

            // Close the ring; drop a last point equal to the first.
            if (static_cast<int32_t>(points.size()) - loopFirst > 1 &&
                points.back().at == points[static_cast<size_t>(loopFirst)].at) {
                points[static_cast<size_t>(loopFirst)].flags |= points.back().flags;
                points.pop_back();
            }
            const auto count = static_cast<int32_t>(points.size()) - loopFirst;
            if (count < 3) {  // nothing left at this grid
                points.resize(static_cast<size_t>(loopFirst));
                continue;
            }
            int32_t top = loopFirst;
            for (int32_t i = loopFirst; i < loopFirst + count; ++i) {
                Vertex& v = points[static_cast<size_t>(i)];
                v.next = i + 1 == loopFirst + count ? loopFirst : i + 1;
                v.prev = i == loopFirst ? loopFirst + count - 1 : i - 1;
                const FinePoint t = points[static_cast<size_t>(top)].at;
                if (v.at.y > t.y || (v.at.y == t.y && v.at.x < t.x)) top = i;
            }
            int32_t first = top;
            if (onEdge) {
                for (int32_t i = loopFirst; i < loopFirst + count; ++i)
                    if (points[static_cast<size_t>(i)].flags & kOnEdge) {
                        first = i;
                        break;
                    }
            }
            points[static_cast<size_t>(top)].flags |= kFixed;
            loops.push_back(LineLoop{first, levelIndex, onEdge});
        }
    }
}

bool SmoothOutlines::Lines::ChordKeeps(int32_t a, int32_t b, SegmentIndex& index,
                                       std::vector<uint32_t>& stamps, uint32_t stamp) const {
    const FinePoint pa = points[static_cast<size_t>(a)].at;
    const FinePoint pb = points[static_cast<size_t>(b)].at;
    const int64_t dx = pb.x - pa.x, dy = pb.y - pa.y;
    const Wide length2 = static_cast<Wide>(dx) * dx + static_cast<Wide>(dy) * dy;
    const int64_t ux = options.unitsX, uy = options.unitsY;

    // Every point replaced lies beside the chord (so the area between the
    // chord and the line stays on one side of it), and no pixel centre
    // beside the line's points changes side: then none at all does.
    for (int32_t u = a;; u = points[static_cast<size_t>(u)].next) {
        const Vertex& v = points[static_cast<size_t>(u)];
        if (u != a && u != b) {
            const Wide along =
                static_cast<Wide>(v.at.x - pa.x) * dx + static_cast<Wide>(v.at.y - pa.y) * dy;
            if (along < 0 || along > length2) return false;
        }
        if (v.px >= 0) {
            // Centres in doubled units, so that half pixels are whole; with an
            // odd number of units per pixel the lines were drawn about points
            // half a unit above and right of them, which must keep their
            // sides too.
            const int64_t inX = (2 * int64_t{v.px} + 1) * ux, inY = (2 * int64_t{v.py} + 1) * uy;
            const int64_t outX = inX + 2 * kDx[v.outside] * ux;
            const int64_t outY = inY + 2 * kDy[v.outside] * uy;
            const int64_t shiftX = ux % 2, shiftY = uy % 2;
            const int64_t centres[4][3] = {{inX, inY, 1},
                                           {outX, outY, -1},
                                           {inX + shiftX, inY + shiftY, 1},
                                           {outX + shiftX, outY + shiftY, -1}};
            for (int k = 0; k < ((shiftX | shiftY) != 0 ? 4 : 2); ++k) {
                const int64_t rx = centres[k][0] - 2 * pa.x, ry = centres[k][1] - 2 * pa.y;
                const Wide along = static_cast<Wide>(rx) * dx + static_cast<Wide>(ry) * dy;
                if (along < 0 || along > 2 * length2) continue;
                if (Sign(Cross(dx, dy, rx, ry)) != centres[k][2]) return false;
            }
        }
        if (u == b) break;
        stamps[static_cast<size_t>(u)] = stamp;
    }

    bool meets = false;
    index.ForBuckets(pa, pb, [&](const SegmentIndex::Span& bucket) {
        if (meets) return;
        for (const SegmentIndex::Entry& e : bucket) {
            const Vertex& from = points[static_cast<size_t>(e.from)];
            if ((from.flags & kRemoved) || from.next != e.to) continue;  // gone, or replaced
            const FinePoint p = from.at, q = points[static_cast<size_t>(e.to)].at;
            const bool neighbour = e.to == a || e.from == b;
            if (!neighbour && !SegmentsMeet(pa, pb, p, q)) continue;
            if (stamps[static_cast<size_t>(e.from)] == stamp) continue;
            if (neighbour) {
                // Neighbours share an end with the chord; they must not run
                // back along it.
                auto runsBack = [&](FinePoint other, FinePoint end, FinePoint away) {
                    return Side(other, end, away) == 0 &&
                           static_cast<Wide>(other.x - end.x) * (away.x - end.x) +
                                   static_cast<Wide>(other.y - end.y) * (away.y - end.y) >
                               0;
                };
                if ((e.to == a && runsBack(p, pa, pb)) || (e.from == b && runsBack(q, pb, pa))) {
                    meets = true;
                    return;
                }
                continue;
            }
            meets = true;
            return;
        }
    });
    return !meets;
}

void SmoothOutlines::Lines::SimplifyRun(int32_t from, int32_t to, SegmentIndex& index,
                                        std::vector<uint32_t>& stamps, uint32_t& stamp,
                                        std::vector<int32_t>& candidates) {
    // How many points one chord may replace: bounds the work of a try.
    constexpr int32_t kLookAhead = 4096;
    // A point rounded to the grid lies within half a grid step's diagonal of
    // where it belongs, which the tolerance allows besides; one kept off a
    // pixel centre may lie up to a unit along (1.5 and half a unit across with
    // an odd number of units), and the chords give up the difference.
    const bool odd = options.unitsX % 2 != 0 || options.unitsY % 2 != 0;
    const double kept = (odd ? std::hypot(1.5, 0.5) : 1.0) - std::sqrt(0.5);
    const double tolerance =
        std::max(0.0, options.tolerancePx -
                          kept / static_cast<double>(std::min(options.unitsX, options.unitsY))) *
        (1 - 1e-9);
    const double sx = 1.0 / static_cast<double>(options.unitsX);
    const double sy = 1.0 / static_cast<double>(options.unitsY);
    int32_t anchor = from;
    do {
        const Vertex& a = points[static_cast<size_t>(anchor)];
        const int32_t first = a.next;
        const FinePoint f = points[static_cast<size_t>(first)].at;
        const double refX = static_cast<double>(f.x - a.at.x) * sx;
        const double refY = static_cast<double>(f.y - a.at.y) * sy;
        double low = -std::numeric_limits<double>::infinity();
        double high = std::numeric_limits<double>::infinity();
        candidates.clear();
        int32_t u = first;
        for (int32_t steps = 0;; ++steps) {
            const Vertex& v = points[static_cast<size_t>(u)];
            const double rx = static_cast<double>(v.at.x - a.at.x) * sx;
            const double ry = static_cast<double>(v.at.y - a.at.y) * sy;
            const double angle = std::atan2(refX * ry - refY * rx, refX * rx + refY * ry);
            if (low <= angle && angle <= high) candidates.push_back(u);
            if (u == to || (v.flags & kFixed) || steps == kLookAhead) break;
            const double distance = std::hypot(rx, ry);
            if (distance > tolerance) {
                const double spread = std::asin(tolerance / distance);
                low = std::max(low, angle - spread);
                high = std::min(high, angle + spread);
                if (low > high) break;
            }
            u = v.next;
        }

        int32_t chosen = first;
        // The farthest candidate that keeps everything: the farthest first,
        // then a search between the nearest (always fine: it is the line's
        // own segment) and the nearest that failed.
        auto keeps = [&](size_t at) {
            if (++stamp == 0) {
                std::fill(stamps.begin(), stamps.end(), 0);
                stamp = 1;
            }
            return ChordKeeps(anchor, candidates[at], index, stamps, stamp);
        };
        size_t good = 0, bad = candidates.size();
        if (bad > 1) {
            if (keeps(bad - 1))
                good = bad - 1;
            else
                --bad;
            while (bad - good > 1) {
                const size_t middle = good + (bad - good) / 2;
                (keeps(middle) ? good : bad) = middle;
            }
            chosen = candidates[good];
        }
        if (chosen != first) {
            for (int32_t r = first; r != chosen; r = points[static_cast<size_t>(r)].next)
                points[static_cast<size_t>(r)].flags |= kRemoved;
            points[static_cast<size_t>(anchor)].next = chosen;
            points[static_cast<size_t>(chosen)].prev = anchor;
            index.Insert(points[static_cast<size_t>(anchor)].at,
                         points[static_cast<size_t>(chosen)].at, {anchor, chosen});
        }
        anchor = chosen;
    } while (anchor != to);
}

void SmoothOutlines::Lines::Simplify() {
    if (points.empty() || options.tolerancePx <= 0) return;
    // Buckets of 4 x 4 pixels: a chord within the tolerance spans few, and
    // a bucket of noise holds some fifty segments.
    SegmentIndex index(far.x, far.y, 4 * options.unitsX, 4 * options.unitsY);
    index.Build([&](auto&& emit) {
        for (size_t i = 0; i < points.size(); ++i) {
            const Vertex& v = points[i];
            emit(v.at, points[static_cast<size_t>(v.next)].at,
                 SegmentIndex::Entry{static_cast<int32_t>(i), v.next});
        }
    });
    std::vector<uint32_t> stamps(points.size(), 0);
    uint32_t stamp = 0;
    std::vector<int32_t> candidates;
    for (const LineLoop& loop : loops) {
        // From fixed point to fixed point around the loop.
        const int32_t start = loop.first;
        int32_t from = start;
        do {
            int32_t to = points[static_cast<size_t>(from)].next;
            while (to != start && !(points[static_cast<size_t>(to)].flags & kFixed))
                to = points[static_cast<size_t>(to)].next;
            if (points[static_cast<size_t>(from)].next != to)
                SimplifyRun(from, to, index, stamps, stamp, candidates);
            from = to;
        } while (from != start);
    }
}

SmoothOutlines::SmoothOutlines(const uint8_t* field, int32_t width, int32_t height,
                               ptrdiff_t stride, const std::vector<int32_t>& levels,
                               const SmoothOptions& options)
    : lines_(std::make_unique<Lines>()) {
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i] < 0 || levels[i] > 256 || (i > 0 && levels[i] <= levels[i - 1]))
            throw std::invalid_argument("smooth outlines: levels out of order or range");
    if (options.unitsX < 1 || options.unitsY < 1)
        throw std::invalid_argument("smooth outlines: no fine grid");
    Lines& l = *lines_;
    l.width = std::max(width, 0);
    l.height = std::max(height, 0);
    l.options = options;
    l.far = FinePoint{l.width * options.unitsX, l.height * options.unitsY};
    l.levels = levels;
    if (l.width == 0 || l.height == 0) return;
    l.cornerValue = field[0];
    for (int32_t j = 0; j < static_cast<int32_t>(levels.size()); ++j) l.Trace(field, stride, j);
    l.Simplify();
}

SmoothOutlines::~SmoothOutlines() = default;

std::vector<Ring> SmoothOutlines::Lines::BuildRings(int32_t lower, int32_t upper) const {
    // The region's outlines: the upper level's lines as they run, the lower
    // level's reversed, and between the ends of arcs the picture's edge,
    // counter-clockwise.
    std::vector<Ring> rings;
    struct Arc {
        Ring points;
        int64_t start;  // edge positions of its ends
        int64_t end;
    };
    std::vector<Arc> arcs;
    std::vector<int32_t> ids;
    auto take = [&](const LineLoop& loop, bool reversed) {
        Ring ring;
        ids.clear();
        int32_t u = loop.first;
        do {
            ring.push_back(points[static_cast<size_t>(u)].at);
            ids.push_back(u);
            u = points[static_cast<size_t>(u)].next;
        } while (u != loop.first);
        if (reversed) {
            std::reverse(ring.begin() + 1, ring.end());
            std::reverse(ids.begin() + 1, ids.end());
        }
        if (!loop.onEdge) {
            rings.push_back(std::move(ring));
            return;
        }
        // Split into arcs at the edge; runs along the edge are dropped and
        // made again below. ring[0] lies on the edge.
        const size_t n = ring.size();
        auto onEdge = [&](size_t i) {
            return (points[static_cast<size_t>(ids[i])].flags & kOnEdge) != 0;
        };
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            if (!onEdge(i) || (onEdge(j) && ShareAnEdgeSide(ring[i], ring[j], far))) continue;
            Arc arc;
            size_t k = i;
            do {
                arc.points.push_back(ring[k]);
                k = (k + 1) % n;
            } while (!onEdge(k));
            arc.points.push_back(ring[k]);
            arc.start = EdgePosition(arc.points.front(), far);
            arc.end = EdgePosition(arc.points.back(), far);
            arcs.push_back(std::move(arc));
        }
    };
    for (const LineLoop& loop : loops) {
        if (loop.level == upper) take(loop, false);
        if (loop.level == lower) take(loop, true);
    }
    if (arcs.empty()) {
        const int v = cornerValue;
        const bool belowUpper = v < levels[static_cast<size_t>(upper)];
        const bool belowLower = lower >= 0 && v < levels[static_cast<size_t>(lower)];
        if (belowUpper && !belowLower) rings.push_back(Ring{{0, 0}, {far.x, 0}, far, {0, far.y}});
        return rings;
    }
    std::vector<size_t> byStart(arcs.size());
    for (size_t i = 0; i < arcs.size(); ++i) byStart[i] = i;
    std::sort(byStart.begin(), byStart.end(),
              [&](size_t a, size_t b) { return arcs[a].start < arcs[b].start; });
    const int64_t perimeter = 2 * (far.x + far.y);
    const FinePoint corners[4] = {{far.x, 0}, far, {0, far.y}, {0, 0}};
    const int64_t cornerAt[4] = {far.x, far.x + far.y, 2 * far.x + far.y, perimeter};
    std::vector<bool> used(arcs.size(), false);
    for (size_t s = 0; s < arcs.size(); ++s) {
        if (used[s]) continue;
        Ring ring;
        size_t a = s;
        while (!used[a]) {
            used[a] = true;
            ring.insert(ring.end(), arcs[a].points.begin(), arcs[a].points.end());
            // The next start counter-clockwise from this end.
            const int64_t end = arcs[a].end;
            auto it = std::upper_bound(byStart.begin(), byStart.end(), end,
                                       [&](int64_t e, size_t b) { return e < arcs[b].start; });
            const size_t next = it == byStart.end() ? byStart.front() : *it;
            int64_t to = arcs[next].start;
            if (to <= end) to += perimeter;
            for (int c = 0; c < 8; ++c) {
                const int64_t at = cornerAt[c % 4] + (c >= 4 ? perimeter : 0);
                if (at > end && at < to) ring.push_back(corners[c % 4]);
            }
            a = next;
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

namespace {

SegmentIndex IndexRings(const std::vector<Ring>& rings, FinePoint far, const SmoothOptions& o) {
    SegmentIndex index(far.x, far.y, 16 * o.unitsX, 16 * o.unitsY);
    index.Build([&](auto&& emit) {
        for (size_t i = 0; i < rings.size(); ++i)
            for (size_t k = 0; k < rings[i].size(); ++k)
                emit(rings[i][k], rings[i][(k + 1) % rings[i].size()],
                     SegmentIndex::Entry{static_cast<int32_t>(i), static_cast<int32_t>(k)});
    });
    return index;
}

// A hole joined to an outline: at its point `at`, or in the middle of its
// edge `at` (from that point), `along` that edge.
struct Join {
    int32_t at;
    bool middle;
    Wide along;
    FinePoint point;
    FinePoint spoke;  // from `point` to the hole's top point
    int32_t hole;
    int32_t slot;  // where in the outline's walk, set before sorting
};

// Chooses every hole's cut so that no cut meets an outline or another cut
// but at its ends, and each leaves its ends on the region's side.
class CutChooser {
  public:
    CutChooser(const std::vector<Ring>& rings, const SegmentIndex& index, FinePoint far,
               const SmoothOptions& o)
        : rings_(rings),
          index_(index),
          cutIndex_(far.x, far.y, 16 * o.unitsX, 16 * o.unitsY),
          far_(far) {}

    // Joins `hole` to a ring for which `joined` holds (an outer outline, or a
    // hole joined before), so that the joins form trees, each rooted in an
    // outer outline.
    // Nothing when there is none (not for the outlines of one region).
    std::optional<Join> Choose(int32_t hole, const std::vector<bool>& joined) {
        const Ring& h = rings_[static_cast<size_t>(hole)];
        const FinePoint top = h[0];
        const Hit hit = ShootUp(rings_, index_, top);
        if (hit.ring < 0) return std::nullopt;
        const Ring& r = rings_[static_cast<size_t>(hit.ring)];
        const int32_t n = static_cast<int32_t>(r.size());
        const int32_t k = hit.edge;
        const FinePoint p = r[static_cast<size_t>(k)], q = r[static_cast<size_t>((k + 1) % n)];
        struct Candidate {
            int32_t ring;
            int32_t at;
            bool middle;
            FinePoint point;
        };
        std::vector<Candidate> candidates;
        auto vertex = [&](int32_t ring, int32_t at) {
            candidates.push_back(
                {ring, at, false, rings_[static_cast<size_t>(ring)][static_cast<size_t>(at)]});
        };
        if (p.x == q.x) {
            vertex(hit.ring, q.y < p.y ? (k + 1) % n : k);
        } else {
            // The grid points on the edge: p + i (dx, dy) / g, i = 0..g.
            const int64_t dx = q.x - p.x, dy = q.y - p.y;
            const int64_t g = std::gcd(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
            const int64_t sx = dx / g, sy = dy / g;
            // The vertical meets the edge at i = (top.x - p.x) / sx.
            const int64_t num = top.x - p.x;
            int64_t below = num / sx;
            if (below * sx != num && (num < 0) != (sx < 0)) --below;
            const bool exact = below * sx == num;
            const int64_t steps[2] = {below, below + 1};
            // Nearer first.
            const bool upperFirst =
                !exact && 2 * (num - below * sx) * (sx < 0 ? -1 : 1) > (sx < 0 ? -sx : sx);
            for (int c = 0; c < (exact ? 1 : 2); ++c) {
                const int64_t i = steps[upperFirst ? 1 - c : c];
                if (i <= 0)
                    vertex(hit.ring, k);
                else if (i >= g)
                    vertex(hit.ring, (k + 1) % n);
                else
                    candidates.push_back(
                        {hit.ring, k, true, FinePoint{p.x + i * sx, p.y + i * sy}});
            }
            vertex(hit.ring, k);
            vertex(hit.ring, (k + 1) % n);
        }
        // Failing those, points of the outlines ever farther around: first
        // those about the edge met (among them the one a cut can always
        // reach, as far as the outlines go), then squares twice as wide each
        // time; each lot nearest first.
        auto attempt = [&](size_t from) -> std::optional<Join> {
            std::sort(candidates.begin() + static_cast<ptrdiff_t>(from), candidates.end(),
                      [&](const Candidate& a, const Candidate& b) {
                          return Distance2(a.point, top) < Distance2(b.point, top);
                      });
            for (size_t i = from; i < candidates.size(); ++i) {
                const Candidate& c = candidates[i];
                if (!joined[static_cast<size_t>(c.ring)] ||
                    !Clear(hole, c.ring, c.at, c.middle, c.point))
                    continue;
                cutIndex_.Insert(top, c.point, {static_cast<int32_t>(cuts_.size()), 0});
                cuts_.push_back({top, c.point});
                Join join{c.at, c.middle, 0, c.point, Minus(top, c.point), hole, 0};
                if (c.middle) {
                    const FinePoint a =
                        rings_[static_cast<size_t>(c.ring)][static_cast<size_t>(c.at)];
                    join.along = static_cast<Wide>(c.point.x - a.x) * (q.x - p.x) +
                                 static_cast<Wide>(c.point.y - a.y) * (q.y - p.y);
                }
                ring_ = c.ring;
                return join;
            }
            return std::nullopt;
        };
        if (auto join = attempt(0)) return *join;
        auto around = [&](FinePoint low, FinePoint high) {
            const size_t from = candidates.size();
            index_.ForBuckets(low, high, [&](const auto& bucket) {
                for (const SegmentIndex::Entry& e : bucket)
                    if (e.from != hole) vertex(e.from, e.to);
            });
            return from;
        };
        const int64_t hitY = static_cast<int64_t>(hit.num / hit.den) + 1;
        FinePoint low{std::min({top.x, p.x, q.x}), top.y};
        FinePoint high{std::max({top.x, p.x, q.x}), std::max({hitY, p.y, q.y})};
        if (auto join = attempt(around(low, high))) return *join;
        for (int64_t half = std::max(high.x - low.x, high.y - low.y) + 1; half < (int64_t{1} << 40);
             half *= 2) {
            candidates.clear();
            if (auto join = attempt(around(FinePoint{top.x - half, top.y - half},
                                           FinePoint{top.x + half, top.y + half})))
                return *join;
            if (top.x - half < 0 && top.y - half < 0 && half > far_.x && half > far_.y) break;
        }
        return std::nullopt;
    }

    // The ring the last chosen cut ends on.
    int32_t TargetRing() const { return ring_; }

  private:
    static Wide Distance2(FinePoint a, FinePoint b) {
        return static_cast<Wide>(a.x - b.x) * (a.x - b.x) +
               static_cast<Wide>(a.y - b.y) * (a.y - b.y);
    }

    bool Clear(int32_t hole, int32_t ring, int32_t at, bool middle, FinePoint end) const {
        const Ring& h = rings_[static_cast<size_t>(hole)];
        const FinePoint top = h[0];
        const size_t hn = h.size();
        if (end == top) return false;
        if (!InSector(Minus(h[1], top), Minus(h[hn - 1], top), Minus(end, top))) return false;
        const Ring& r = rings_[static_cast<size_t>(ring)];
        const size_t n = r.size();
        const auto a = static_cast<size_t>(at);
        if (middle) {
            if (Side(r[a], r[(a + 1) % n], top) <= 0) return false;
        } else if (!InSector(Minus(r[(a + 1) % n], end), Minus(r[(a + n - 1) % n], end),
                             Minus(top, end))) {
            return false;
        }
        bool blocked = false;
        index_.ForBuckets(top, end, [&](const auto& bucket) {
            for (const SegmentIndex::Entry& e : bucket) {
                if (blocked) return;
                const auto k = static_cast<size_t>(e.to);
                if (e.from == hole && (k == 0 || k == hn - 1)) continue;
                if (e.from == ring && (middle ? k == a : (k == a || k == (a + n - 1) % n)))
                    continue;
                const Ring& other = rings_[static_cast<size_t>(e.from)];
                if (SegmentsMeet(top, end, other[k], other[(k + 1) % other.size()])) blocked = true;
            }
        });
        if (blocked) return false;
        cutIndex_.ForBuckets(top, end, [&](const auto& bucket) {
            for (const SegmentIndex::Entry& e : bucket) {
                if (blocked) return;
                const auto& [from, to] = cuts_[static_cast<size_t>(e.from)];
                // Cuts may share an end, but not run along each other.
                FinePoint shared{}, mine{}, theirs{};
                bool share = true;
                if (end == to) {
                    shared = end, mine = top, theirs = from;
                } else if (end == from) {
                    shared = end, mine = top, theirs = to;
                } else if (top == to) {
                    shared = top, mine = end, theirs = from;
                } else {
                    share = false;
                }
                if (share) {
                    if (SameDirection(Minus(mine, shared), Minus(theirs, shared))) blocked = true;
                } else if (SegmentsMeet(top, end, from, to)) {
                    blocked = true;
                }
            }
        });
        return !blocked;
    }

    struct Cut {
        FinePoint from;
        FinePoint to;
    };
    const std::vector<Ring>& rings_;
    const SegmentIndex& index_;
    SegmentIndex cutIndex_;
    FinePoint far_;
    std::vector<Cut> cuts_;
    int32_t ring_ = -1;
};

}  // namespace

namespace {

// Rings start at their topmost, then leftmost point.
void StartAtTop(Ring& ring) {
    size_t top = 0;
    for (size_t k = 1; k < ring.size(); ++k)
        if (ring[k].y > ring[top].y || (ring[k].y == ring[top].y && ring[k].x < ring[top].x))
            top = k;
    std::rotate(ring.begin(), ring.begin() + static_cast<ptrdiff_t>(top), ring.end());
}

// Where no other region shares the lines, pieces are divided along the
// horizontal line itself: where the edges of `rings` that cross the line
// y = c (which no point of theirs lies on) are cut, in the order of the rings and their edges: the
// grid point on the line next to the crossing, on whichever side leaves every
// pixel centre where it was (no centre in the sliver between the edge and its
// two halves through the point). Empty when some edge has no such point.
std::vector<int64_t> LevelSplitPoints(const std::vector<Ring>& rings, int64_t c,
                                      const SegmentIndex& index, int64_t ux, int64_t uy) {
    std::vector<int64_t> xs;
    struct Exact {
        Wide num;
        Wide den;
        int64_t x;
    };
    std::vector<Exact> exact;
    // Nor may the two halves meet another edge.
    auto meetsOther = [&](size_t ring, size_t edge, FinePoint p, FinePoint q, FinePoint m) {
        bool meets = false;
        const size_t n = rings[ring].size();
        for (const std::pair<FinePoint, FinePoint>& half : {std::pair{p, m}, std::pair{m, q}})
            index.ForBuckets(half.first, half.second, [&](const auto& bucket) {
                for (const SegmentIndex::Entry& e : bucket) {
                    if (meets) return;
                    const auto k = static_cast<size_t>(e.to);
                    if (static_cast<size_t>(e.from) == ring &&
                        (k == edge || k == (edge + 1) % n || k == (edge + n - 1) % n))
                        continue;
                    const Ring& other = rings[static_cast<size_t>(e.from)];
                    if (SegmentsMeet(half.first, half.second, other[k],
                                     other[(k + 1) % other.size()]))
                        meets = true;
                }
            });
        return meets;
    };
    auto inSliver = [&](FinePoint p, FinePoint q, FinePoint m) {
        if (Side(p, q, m) == 0) return false;  // on the edge itself: no sliver
        // Centres in doubled units; rows whose centres lie within the edge's
        // height, columns near the sliver there.
        const int64_t low = std::min(p.y, q.y), high = std::max(p.y, q.y);
        const int64_t firstRow = std::max<int64_t>(0, (2 * low - uy) / (2 * uy));
        for (int64_t j = firstRow;; ++j) {
            const int64_t y2 = (2 * j + 1) * uy;
            if (y2 < 2 * low) continue;
            if (y2 > 2 * high) break;
            // The edge's x at that height, and the columns within a unit of it.
            const double t = (y2 / 2.0 - static_cast<double>(p.y)) / static_cast<double>(q.y - p.y);
            const double x = static_cast<double>(p.x) + t * static_cast<double>(q.x - p.x);
            const auto first =
                static_cast<int64_t>(std::floor((x - 2) / static_cast<double>(ux) - 0.5));
            for (int64_t i = std::max<int64_t>(first, 0); i <= first + 2; ++i) {
                const FinePoint centre{(2 * i + 1) * ux, y2};
                const FinePoint a{2 * p.x, 2 * p.y}, b{2 * q.x, 2 * q.y}, d{2 * m.x, 2 * m.y};
                const int s1 = Side(a, b, centre), s2 = Side(b, d, centre), s3 = Side(d, a, centre);
                const bool hasNeg = s1 < 0 || s2 < 0 || s3<0, hasPos = s1> 0 || s2 > 0 || s3 > 0;
                if (!(hasNeg && hasPos)) return true;
            }
        }
        return false;
    };
    for (size_t r = 0; r < rings.size(); ++r)
        for (size_t k = 0; k < rings[r].size(); ++k) {
            const Ring& ring = rings[r];
            const FinePoint p = ring[k], q = ring[(k + 1) % ring.size()];
            if ((p.y > c) == (q.y > c)) continue;
            Wide den = q.y - p.y;
            Wide num = static_cast<Wide>(p.x) * den + static_cast<Wide>(c - p.y) * (q.x - p.x);
            if (den < 0) {
                den = -den;
                num = -num;
            }
            Wide below = num / den;
            if (below * den > num) --below;
            const bool upperNearer = 2 * (num - below * den) >= den;
            bool found = false;
            for (int choice = 0; choice < 2 && !found; ++choice) {
                const auto x = static_cast<int64_t>(below + ((choice == 0) == upperNearer ? 1 : 0));
                if (!inSliver(p, q, FinePoint{x, c}) && !meetsOther(r, k, p, q, FinePoint{x, c})) {
                    xs.push_back(x);
                    found = true;
                }
            }
            if (!found) return {};
            exact.push_back({num, den, xs.back()});
        }
    // Distinct crossings must stay distinct points, in their order.
    std::sort(exact.begin(), exact.end(),
              [](const Exact& a, const Exact& b) { return a.num * b.den < b.num * a.den; });
    for (size_t i = 1; i < exact.size(); ++i)
        if (exact[i].x <= exact[i - 1].x) return {};
    return xs;
}

// The part of the region bounded by `rings` above the line y = c (or below
// it), which no point of the rings lies on: the rings cut where they cross
// the line at the points LevelSplitPoints chose, their parts on that side joined
// along the line.
std::vector<Ring> ClipRingsLevel(const std::vector<Ring>& rings, int64_t c, bool above,
                                 const std::vector<int64_t>& splitXs) {
    struct Crossing {
        Wide num;  // x = num / den
        Wide den;
        FinePoint at;
        int32_t ring;
        int32_t edge;
        bool entry;  // the ring comes into the kept side here
    };
    std::vector<Crossing> crossings;
    std::vector<Ring> out;
    auto kept = [&](FinePoint p) { return above ? p.y > c : p.y < c; };
    for (size_t i = 0; i < rings.size(); ++i) {
        const Ring& ring = rings[i];
        bool crosses = false;
        for (size_t k = 0; k < ring.size(); ++k) {
            const FinePoint p = ring[k], q = ring[(k + 1) % ring.size()];
            if (kept(p) == kept(q)) continue;
            crosses = true;
            Wide den = q.y - p.y;
            Wide num = static_cast<Wide>(p.x) * den + static_cast<Wide>(c - p.y) * (q.x - p.x);
            if (den < 0) {
                den = -den;
                num = -num;
            }
            const int64_t x = splitXs[crossings.size()];
            crossings.push_back(Crossing{num, den, FinePoint{x, c}, static_cast<int32_t>(i),
                                         static_cast<int32_t>(k), kept(q)});
        }
        if (!crosses && kept(ring[0])) out.push_back(ring);
    }
    if (crossings.empty()) return out;
    // Along the line the kept side lies left of the way on: rightwards above
    // it, leftwards below.
    std::sort(crossings.begin(), crossings.end(), [&](const Crossing& a, const Crossing& b) {
        const Wide l = a.num * b.den, r = b.num * a.den;
        return above ? l < r : l > r;
    });
    // Each exit leads along the line to the crossing after it, an entry.
    std::vector<size_t> byEdge(crossings.size());
    for (size_t i = 0; i < crossings.size(); ++i) byEdge[i] = i;
    std::sort(byEdge.begin(), byEdge.end(), [&](size_t a, size_t b) {
        return crossings[a].ring != crossings[b].ring ? crossings[a].ring < crossings[b].ring
                                                      : crossings[a].edge < crossings[b].edge;
    });
    // The exit that follows each entry along its ring.
    std::vector<size_t> exitAfter(crossings.size());
    for (size_t i = 0; i < byEdge.size(); ++i) {
        const Crossing& e = crossings[byEdge[i]];
        if (!e.entry) continue;
        size_t j = i + 1 < byEdge.size() && crossings[byEdge[i + 1]].ring == e.ring ? i + 1 : i;
        if (j == i) {  // wrap to the ring's first crossing
            j = i;
            while (j > 0 && crossings[byEdge[j - 1]].ring == e.ring) --j;
        }
        exitAfter[byEdge[i]] = byEdge[j];
    }
    std::vector<bool> used(crossings.size(), false);
    for (size_t s = 0; s < crossings.size(); ++s) {
        if (!crossings[s].entry || used[s]) continue;
        Ring ring;
        size_t entry = s;
        while (!used[entry]) {
            used[entry] = true;
            const Crossing& in = crossings[entry];
            const Crossing& exit = crossings[exitAfter[entry]];
            const Ring& from = rings[static_cast<size_t>(in.ring)];
            ring.push_back(in.at);
            for (size_t k = (static_cast<size_t>(in.edge) + 1) % from.size();;
                 k = (k + 1) % from.size()) {
                ring.push_back(from[k]);
                if (k == static_cast<size_t>(exit.edge)) break;
            }
            ring.push_back(exit.at);
            entry = exitAfter[entry] + 1 < crossings.size() ? exitAfter[entry] + 1 : 0;
        }
        // Points made equal by rounding along the line.
        Ring clean;
        for (const FinePoint& p : ring)
            if (clean.empty() || !(clean.back() == p)) clean.push_back(p);
        while (clean.size() > 1 && clean.back() == clean.front()) clean.pop_back();
        if (clean.size() >= 3 && TwiceArea(clean) != 0) out.push_back(std::move(clean));
    }
    return out;
}

// Where a piece's outline leaves a ring: on the ring's edge `edge` (from its
// point `edge`) that crosses the dividing line, at the grid point `at` of that
// edge nearest the line (an end of the edge where none lies between), so
// that no outline moves and regions that share a line still share it.
struct Split {
    int32_t ring;
    int32_t edge;
    FinePoint at;
    FinePoint other;  // the grid point of the edge on the line's other side
    Wide num;         // where the edge crosses the line: x = num / den
    Wide den;
    bool up;  // the edge crosses upwards
    // Where the division meets the line, when it does not run straight from
    // split to split (`routed`): from `at` to `via`, along the line to the
    // other split's `via`, then to its `at`.
    bool routed = false;
    FinePoint via{};
};

// num / den rounded down, den > 0.
Wide FloorDiv(Wide num, Wide den) { return num / den - (num % den != 0 && num < 0 ? 1 : 0); }

// Whether v lies inside or on the polygon `corners`, by the even-odd rule:
// the area between a division and the line can be concave, or two triangles
// where the division crosses the line.
bool WithinPolygon(const std::vector<std::array<double, 2>>& corners, FinePoint v) {
    const double x = static_cast<double>(v.x), y = static_cast<double>(v.y);
    bool inside = false;
    for (size_t k = 0; k < corners.size(); ++k) {
        const auto& u = corners[k];
        const auto& w = corners[(k + 1) % corners.size()];
        const double cross = (w[0] - u[0]) * (y - u[1]) - (w[1] - u[1]) * (x - u[0]);
        if (cross == 0 && std::min(u[0], w[0]) <= x && x <= std::max(u[0], w[0]) &&
            std::min(u[1], w[1]) <= y && y <= std::max(u[1], w[1]))
            return true;
        if ((u[1] > y) != (w[1] > y) && (cross > 0) == (w[1] > u[1])) inside = !inside;
    }
    return inside;
}

// The splits of the edges of `rings` that cross the line y = c (through none
// of their points), sorted along the line, and the line's parts inside the
// region joined from split to split: each from a downward crossing to the
// next, upward one, straight where it can, else through grid points of the
// line inside the crossings (a long edge may have no grid point near the
// line, and a straight join from its far end would pass other outlines).
// Empty when some part would leave the region, meet an outline or another
// part, or two splits fall on one point other than the tip of a notch.
std::vector<Split> SplitsAt(const std::vector<Ring>& rings, int64_t c, const SegmentIndex& index) {
    std::vector<Split> splits;
    for (size_t r = 0; r < rings.size(); ++r) {
        const Ring& ring = rings[r];
        for (size_t k = 0; k < ring.size(); ++k) {
            const FinePoint p = ring[k], q = ring[(k + 1) % ring.size()];
            if ((p.y > c) == (q.y > c)) continue;
            Wide den = q.y - p.y;
            Wide num = static_cast<Wide>(p.x) * den + static_cast<Wide>(c - p.y) * (q.x - p.x);
            if (den < 0) {
                den = -den;
                num = -num;
            }
            // The grid points of the edge: p + i (dx, dy) / g, i = 0..g; the
            // one at i nearest (c - p.y) g / dy.
            const int64_t dx = q.x - p.x, dy = q.y - p.y;
            const int64_t g = std::gcd(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
            const int64_t sy = dy / g;
            const double exact = static_cast<double>(c - p.y) / static_cast<double>(sy);
            const int64_t i = std::clamp<int64_t>(std::llround(exact), 0, g);
            const int64_t j =
                std::clamp<int64_t>(static_cast<double>(i) < exact ? i + 1 : i - 1, 0, g);
            const FinePoint at{p.x + i * (dx / g), p.y + i * sy};
            const FinePoint other{p.x + j * (dx / g), p.y + j * sy};
            splits.push_back(Split{static_cast<int32_t>(r), static_cast<int32_t>(k), at, other, num,
                                   den, q.y > p.y});
        }
    }
    std::sort(splits.begin(), splits.end(),
              [](const Split& a, const Split& b) { return a.num * b.den < b.num * a.den; });
    // Each part as the points of its division, in order.
    std::vector<std::vector<FinePoint>> parts;
    // Check each part of the line, from a downward crossing to the next.
    auto fine = [&](Split& from, Split& to, bool routed, const Split& before) {
        const FinePoint a = from.at, b = to.at;
        if (a == b) return false;
        const double xa = static_cast<double>(from.num) / static_cast<double>(from.den);
        const double xb = static_cast<double>(to.num) / static_cast<double>(to.den);
        // The points the division goes to from each end.
        FinePoint towardA = b, towardB = a;
        if (routed) {
            // Far enough from each crossing that the triangle between the
            // division and the crossing edge is no sliver: its side on the
            // line at least a unit, and a quarter of its height.
            auto room = [c](const Split& end) {
                const int64_t h = end.at.y > c ? end.at.y - c : c - end.at.y;
                return std::max<Wide>(1, (h + 15) / 16) * end.den;
            };
            const Wide first = -FloorDiv(-(from.num + room(from)), from.den);
            const Wide last = FloorDiv(to.num - room(to), to.den);
            if (first > last) return false;
            towardA = FinePoint{static_cast<int64_t>(first), c};
            towardB = FinePoint{static_cast<int64_t>(last), c};
        }
        from.routed = to.routed = routed;
        from.via = towardA;
        to.via = towardB;
        // It leaves each end into the region.
        for (const Split* end : {&from, &to}) {
            const Ring& ring = rings[static_cast<size_t>(end->ring)];
            const size_t n = ring.size();
            const auto k = static_cast<size_t>(end->edge);
            const FinePoint at = end->at, other = end == &from ? towardA : towardB;
            if (at == other) continue;
            const FinePoint p = ring[k], q = ring[(k + 1) % n];
            if (at == p || at == q) {
                const size_t v = at == p ? k : (k + 1) % n;
                if (!InSector(Minus(ring[(v + 1) % n], at), Minus(ring[(v + n - 1) % n], at),
                              Minus(other, at)))
                    return false;
            } else if (Side(p, q, other) <= 0) {
                return false;
            }
        }
        // And meets no outline but where it starts and ends, and there only
        // at that point. A routed division's stretch along the line lies
        // between two neighbouring crossings, clear of every outline.
        bool meets = false;
        auto clear = [&](FinePoint s, FinePoint t) {
            index.ForBuckets(s, t, [&](const auto& bucket) {
                for (const SegmentIndex::Entry& e : bucket) {
                    if (meets) return;
                    const Ring& ring = rings[static_cast<size_t>(e.from)];
                    const FinePoint p = ring[static_cast<size_t>(e.to)];
                    const FinePoint q = ring[(static_cast<size_t>(e.to) + 1) % ring.size()];
                    if (!SegmentsMeet(s, t, p, q)) continue;
                    const int sideS = Side(p, q, s), sideT = Side(p, q, t);
                    const bool onS = sideS == 0 && WithinBox(p, q, s);
                    const bool onT = sideT == 0 && WithinBox(p, q, t);
                    if ((onS || onT) && !(sideS == 0 && sideT == 0)) continue;
                    meets = true;
                }
            });
        };
        if (routed) {
            if (!(a == towardA)) clear(a, towardA);
            if (!(b == towardB)) clear(towardB, b);
        } else {
            clear(a, b);
        }
        if (meets) return false;
        // Nor may a ring that stays on one side of the line lie between it and
        // the line, where it would fall to the wrong piece: no point of any
        // ring within the quadrilateral of the part and the line's stretch
        // (or the triangles at its ends, when routed).
        using Corners = std::vector<std::array<double, 2>>;
        auto corner = [](FinePoint p) {
            return std::array<double, 2>{static_cast<double>(p.x), static_cast<double>(p.y)};
        };
        const double line = static_cast<double>(c);
        std::vector<Corners> shapes;
        if (routed) {
            shapes.push_back(Corners{corner(a), corner(towardA), {xa, line}});
            shapes.push_back(Corners{corner(b), {xb, line}, corner(towardB)});
        } else {
            shapes.push_back(Corners{corner(a), corner(b), {xb, line}, {xa, line}});
        }
        for (const Corners& shape : shapes) {
            double left = shape[0][0], right = shape[0][0];
            for (const auto& v : shape) {
                left = std::min(left, v[0]);
                right = std::max(right, v[0]);
            }
            const FinePoint low{static_cast<int64_t>(std::floor(left)),
                                std::min({static_cast<int64_t>(shape[0][1]),
                                          static_cast<int64_t>(shape[1][1]), c})};
            const FinePoint high{static_cast<int64_t>(std::ceil(right)),
                                 std::max({static_cast<int64_t>(shape[0][1]),
                                           static_cast<int64_t>(shape[1][1]), c})};
            index.ForBuckets(low, high, [&](const auto& bucket) {
                for (const SegmentIndex::Entry& e : bucket) {
                    if (meets) return;
                    const Ring& ring = rings[static_cast<size_t>(e.from)];
                    const size_t n = ring.size();
                    const auto k = static_cast<size_t>(e.to);
                    const FinePoint v = ring[k];
                    if (v == a || v == b) continue;
                    // The crossing edges' own ends are cut with their rings.
                    const bool crossingEnd =
                        (e.from == from.ring && (k == static_cast<size_t>(from.edge) ||
                                                 k == (static_cast<size_t>(from.edge) + 1) % n)) ||
                        (e.from == to.ring && (k == static_cast<size_t>(to.edge) ||
                                               k == (static_cast<size_t>(to.edge) + 1) % n));
                    if (!crossingEnd && WithinPolygon(shape, v)) meets = true;
                }
            });
        }
        if (meets) return false;
        // Nor the parts chosen before it, but at the tip of an outside notch
        // whose two edges cross the line: the part before may end at the
        // tip and this one start there (the piece on the notch's side
        // touches itself at the tip, as at a cut).
        const std::vector<FinePoint> route =
            routed ? std::vector<FinePoint>{a, towardA, towardB, b} : std::vector<FinePoint>{a, b};
        const Ring& ring = rings[static_cast<size_t>(from.ring)];
        auto follows = [&ring, a](int32_t first, int32_t second) {
            return static_cast<size_t>(second) == (static_cast<size_t>(first) + 1) % ring.size() &&
                   ring[static_cast<size_t>(second)] == a;
        };
        const bool tip = !parts.empty() && before.at == a && before.ring == from.ring &&
                         (follows(before.edge, from.edge) || follows(from.edge, before.edge));
        for (size_t k = 0; k < parts.size(); ++k) {
            const std::vector<FinePoint>& part = parts[k];
            const bool last = tip && k + 1 == parts.size();
            if (part.front() == a || part.front() == b || (part.back() == a && !last) ||
                part.back() == b)
                return false;
            for (size_t u = 0; u + 1 < part.size(); ++u)
                for (size_t w = 0; w + 1 < route.size(); ++w) {
                    if (last && u + 2 == part.size() && w == 0) {
                        // Both leave the tip: they may not run along each other.
                        if (SameDirection(Minus(part[u], a), Minus(route[1], a))) return false;
                        continue;
                    }
                    if (SegmentsMeet(part[u], part[u + 1], route[w], route[w + 1])) return false;
                }
        }
        return true;
    };
    for (size_t i = 0; i + 1 < splits.size(); ++i) {
        if (splits[i].up || !splits[i + 1].up) continue;
        // The nearest grid points, else those on the other side of the line;
        // straight, else routed along the line.
        Split& from = splits[i];
        Split& to = splits[i + 1];
        bool found = false;
        for (int choice = 0; choice < 8 && !found; ++choice) {
            if (choice % 4 > 0) {
                std::swap(from.at, from.other);
                if (choice % 4 == 2) std::swap(to.at, to.other);
            } else if (choice == 4) {
                std::swap(from.at, from.other);  // back to the nearest points
                std::swap(to.at, to.other);
            }
            found = fine(from, to, choice >= 4, splits[i > 0 ? i - 1 : i]);
        }
        if (!found) return {};
        if (from.routed)
            parts.push_back({from.at, from.via, to.via, to.at});
        else
            parts.push_back({from.at, to.at});
    }
    return splits;
}

// The part of the region bounded by `rings` above the line of `splits` (or
// below it): each ring's run from a split where it comes to that side to the
// split where it leaves, the runs joined along the line from split to split;
// rings that do not cross the line stay whole on their side.
std::vector<Ring> ClipRings(const std::vector<Ring>& rings, int64_t c, bool above,
                            const std::vector<Split>& splits) {
    std::vector<Ring> out;
    std::vector<bool> crosses(rings.size(), false);
    for (const Split& s : splits) crosses[static_cast<size_t>(s.ring)] = true;
    for (size_t i = 0; i < rings.size(); ++i)
        if (!crosses[i] && (rings[i][0].y > c) == above) out.push_back(rings[i]);
    if (splits.empty()) return out;
    // Splits in walking order along the line: rightwards above it, leftwards
    // below; each exit leads to the split after it, an entry.
    std::vector<size_t> along(splits.size());
    for (size_t i = 0; i < splits.size(); ++i) along[i] = above ? i : splits.size() - 1 - i;
    std::vector<size_t> position(splits.size());
    for (size_t i = 0; i < along.size(); ++i) position[along[i]] = i;
    // The split that follows each along its ring.
    std::vector<size_t> byEdge(splits.size());
    for (size_t i = 0; i < splits.size(); ++i) byEdge[i] = i;
    std::sort(byEdge.begin(), byEdge.end(), [&](size_t a, size_t b) {
        return splits[a].ring != splits[b].ring ? splits[a].ring < splits[b].ring
                                                : splits[a].edge < splits[b].edge;
    });
    std::vector<size_t> nextOnRing(splits.size());
    for (size_t i = 0; i < byEdge.size(); ++i) {
        size_t j = i + 1;
        if (j == byEdge.size() || splits[byEdge[j]].ring != splits[byEdge[i]].ring) {
            j = i;
            while (j > 0 && splits[byEdge[j - 1]].ring == splits[byEdge[i]].ring) --j;
        }
        nextOnRing[byEdge[i]] = byEdge[j];
    }
    auto entry = [&](size_t i) { return splits[i].up == above; };
    std::vector<bool> used(splits.size(), false);
    for (size_t s = 0; s < splits.size(); ++s) {
        if (!entry(s) || used[s]) continue;
        Ring ring;
        auto put = [&ring](FinePoint p) {
            if (ring.empty() || !(ring.back() == p)) ring.push_back(p);
        };
        size_t in = s;
        while (!used[in]) {
            used[in] = true;
            const size_t exit = nextOnRing[in];
            const Ring& from = rings[static_cast<size_t>(splits[in].ring)];
            if (splits[in].routed) put(splits[in].via);
            put(splits[in].at);
            for (size_t k = (static_cast<size_t>(splits[in].edge) + 1) % from.size();;
                 k = (k + 1) % from.size()) {
                put(from[k]);
                if (k == static_cast<size_t>(splits[exit].edge)) break;
            }
            put(splits[exit].at);
            if (splits[exit].routed) put(splits[exit].via);
            if (position[exit] + 1 >= along.size()) break;
            in = along[position[exit] + 1];
        }
        while (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
        if (ring.size() >= 3 && TwiceArea(ring) != 0) out.push_back(std::move(ring));
    }
    return out;
}

// Every hole's cut, holes from the top down: the outline straight above a
// hole's top point has its own top higher still, so it is joined already.
// Fills the joins of each ring, each hole's parent and the direction of its
// own cut; false when some hole finds no cut.
bool ChooseCuts(const std::vector<Ring>& rings, const std::vector<bool>& isHole, FinePoint far,
                const SmoothOptions& options, std::vector<std::vector<Join>>& joins,
                std::vector<int32_t>& parent, std::vector<FinePoint>& ownCut) {
    const SegmentIndex index = IndexRings(rings, far, options);
    CutChooser chooser(rings, index, far, options);
    std::vector<int32_t> holes;
    std::vector<bool> joined(rings.size());
    for (size_t h = 0; h < rings.size(); ++h) {
        joined[h] = !isHole[h];
        if (isHole[h]) holes.push_back(static_cast<int32_t>(h));
    }
    std::sort(holes.begin(), holes.end(), [&](int32_t a, int32_t b) {
        const FinePoint p = rings[static_cast<size_t>(a)][0], q = rings[static_cast<size_t>(b)][0];
        return p.y != q.y ? p.y > q.y : p.x < q.x;
    });
    for (const int32_t h : holes) {
        const std::optional<Join> join = chooser.Choose(h, joined);
        if (!join) return false;
        const auto i = static_cast<size_t>(h);
        ownCut[i] = FinePoint{-join->spoke.x, -join->spoke.y};
        joins[static_cast<size_t>(chooser.TargetRing())].push_back(*join);
        parent[i] = chooser.TargetRing();
        joined[i] = true;
    }
    return true;
}

// Whether every hole of `rings` finds a cut.
bool CutsFound(std::vector<Ring> rings, FinePoint far, const SmoothOptions& options) {
    std::vector<bool> isHole(rings.size());
    for (size_t i = 0; i < rings.size(); ++i) {
        StartAtTop(rings[i]);
        isHole[i] = TwiceArea(rings[i]) < 0;
    }
    std::vector<std::vector<Join>> joins(rings.size());
    std::vector<int32_t> parent(rings.size(), -1);
    std::vector<FinePoint> ownCut(rings.size());
    return ChooseCuts(rings, isHole, far, options, joins, parent, ownCut);
}

// Writes the region bounded by `rings` (outer outlines counter-clockwise,
// holes clockwise, none crossing another) as one polygon per outer outline
// with its holes joined by cuts. A polygon over `limit` points (0: none) is
// divided along a horizontal grid line through the middle of its points, the
// part above written first, each part in the same way.
void WriteRings(std::vector<Ring> rings, int32_t limit, bool keepLines, FinePoint far,
                const SmoothOptions& options, GeometrySink& sink, int depth) {
    std::vector<bool> isHole(rings.size());
    std::vector<int32_t> outers;
    for (size_t i = 0; i < rings.size(); ++i) {
        StartAtTop(rings[i]);
        isHole[i] = TwiceArea(rings[i]) < 0;
        if (!isHole[i]) outers.push_back(static_cast<int32_t>(i));
    }

    // Each hole joins an outline above it by its cut.
    std::vector<std::vector<Join>> joins(rings.size());
    std::vector<int32_t> parent(rings.size(), -1);  // the ring each hole is joined to
    if (outers.size() < rings.size()) {
        std::vector<FinePoint> ownCut(rings.size());  // from a hole's top point along its cut
        if (!ChooseCuts(rings, isHole, far, options, joins, parent, ownCut))
            throw std::logic_error("smooth outlines: no cut found for a hole");
        // Where in the walk of its outline each join comes: after the point
        // it joins at, or after the start of the edge it joins; at a hole's
        // top point, where its own cut arrives, those met clockwise from the
        // cut before the hole's first edge come first, the rest after its
        // last. Joins at one point go clockwise, as the walk turns.
        for (size_t i = 0; i < rings.size(); ++i) {
            const Ring& ring = rings[i];
            const size_t n = ring.size();
            for (Join& j : joins[i]) {
                j.slot = j.at;
                if (!j.middle && j.at == 0 && isHole[i] &&
                    !AngleLess(Minus(ring[1], ring[0]), j.spoke, ownCut[i]))
                    j.slot = static_cast<int32_t>(n);
            }
            std::sort(joins[i].begin(), joins[i].end(), [&](const Join& a, const Join& b) {
                if (a.slot != b.slot) return a.slot < b.slot;
                if (a.middle != b.middle) return b.middle;
                if (a.along != b.along) return a.along < b.along;
                const auto next = static_cast<size_t>(a.at + 1) % n;
                const FinePoint out = Minus(ring[next], a.point);
                return AngleLess(out, b.spoke, a.spoke);
            });
        }
    }

    std::sort(outers.begin(), outers.end(), [&](int32_t a, int32_t b) {
        const FinePoint p = rings[static_cast<size_t>(a)][0], q = rings[static_cast<size_t>(b)][0];
        return p.y != q.y ? p.y > q.y : p.x < q.x;
    });

    // Each outer outline with its holes spliced in, depth first without
    // recursion: a chain of holes, each joined to the next, can be long.
    struct Frame {
        int32_t ring;
        bool hole;
        size_t next;   // the next point to write; a hole writes its first again last
        size_t join;   // the next join
        bool returns;  // write `back` when done
        FinePoint back;
    };
    std::vector<FinePoint> polygon;
    // Joins at one point follow each other without the point in between.
    auto put = [&polygon](FinePoint p) {
        if (polygon.empty() || !(polygon.back() == p)) polygon.push_back(p);
    };
    std::vector<Frame> stack;
    std::vector<int32_t> owner;
    for (int32_t outer : outers) {
        polygon.clear();
        stack.push_back(Frame{outer, false, 0, 0, false, {}});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const Ring& ring = rings[static_cast<size_t>(f.ring)];
            const auto& list = joins[static_cast<size_t>(f.ring)];
            if (f.join < list.size() && static_cast<size_t>(list[f.join].slot) < f.next) {
                const Join& j = list[f.join++];
                const FinePoint back = j.point;
                put(back);
                stack.push_back(Frame{j.hole, true, 0, 0, true, back});
                continue;
            }
            if (f.next < ring.size() || (f.hole && f.next == ring.size())) {
                put(ring[f.next % ring.size()]);
                ++f.next;
                continue;
            }
            const bool returns = f.returns;
            const FinePoint back = f.back;
            stack.pop_back();
            if (returns) put(back);
        }
        while (polygon.size() > 1 && polygon.back() == polygon.front()) polygon.pop_back();
        if (limit <= 0 || polygon.size() <= static_cast<size_t>(limit) || depth > 60) {
            sink.WriteFinePolygon(polygon.data(), static_cast<int32_t>(polygon.size()));
            continue;
        }
        // Too many points: the outline and its holes, divided.
        if (owner.empty()) {
            // The outer outline each ring belongs to, through the joins.
            owner.assign(rings.size(), -1);
            for (size_t i = 0; i < rings.size(); ++i) {
                std::vector<size_t> chain;
                size_t k = i;
                while (owner[k] < 0 && isHole[k]) {
                    chain.push_back(k);
                    k = static_cast<size_t>(parent[k]);
                }
                const int32_t top = owner[k] >= 0 ? owner[k] : static_cast<int32_t>(k);
                owner[k] = top;
                for (size_t c : chain) owner[c] = top;
            }
        }
        std::vector<Ring> part;
        std::vector<int64_t> ys;
        for (size_t i = 0; i < rings.size(); ++i) {
            if (owner[i] != outer) continue;
            part.push_back(rings[i]);
            for (const FinePoint& p : rings[i]) ys.push_back(p.y);
        }
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        // A grid line through no point, near the middle of the points,
        // preferably between pixel rows, along which the region can be
        // divided without moving an outline.
        const int64_t uy = options.unitsY;
        const size_t middleIndex = ys.size() / 2;
        const int64_t middle = ys[middleIndex];
        std::vector<int64_t> lines;
        auto consider = [&](int64_t line) {
            if (line > ys.front() && line < ys.back() &&
                !std::binary_search(ys.begin(), ys.end(), line))
                lines.push_back(line);
        };
        for (int64_t k = 0; k < 8; ++k) {
            consider((middle / uy + k) * uy);
            consider((middle / uy - k) * uy);
        }
        // Then any free line, nearest the middle first.
        auto gap = [&](size_t i) {  // a few lines between ys[i] and ys[i + 1]
            for (int64_t line = ys[i] + 1; line < ys[i + 1] && line <= ys[i] + 8; ++line)
                consider(line);
        };
        for (size_t k = 0; k < ys.size() && lines.size() < 256; ++k) {
            if (middleIndex + k + 1 < ys.size()) gap(middleIndex + k);
            if (k < middleIndex) gap(middleIndex - k - 1);
        }
        std::vector<Ring> above, below;
        bool divided = false;
        const SegmentIndex partIndex = IndexRings(part, far, options);
        for (const int64_t line : lines) {
            if (keepLines) {
                const std::vector<Split> splits = SplitsAt(part, line, partIndex);
                if (splits.empty()) continue;
                above = ClipRings(part, line, true, splits);
                below = ClipRings(part, line, false, splits);
            } else {
                const std::vector<int64_t> xs =
                    LevelSplitPoints(part, line, partIndex, options.unitsX, uy);
                if (xs.empty()) continue;
                above = ClipRingsLevel(part, line, true, xs);
                below = ClipRingsLevel(part, line, false, xs);
            }
            // Every hole of a part must still find its cut within it.
            divided = CutsFound(above, far, options) && CutsFound(below, far, options);
            if (divided) break;
        }
        if (!divided) {
            sink.WriteFinePolygon(polygon.data(), static_cast<int32_t>(polygon.size()));
            continue;
        }
        WriteRings(std::move(above), limit, keepLines, far, options, sink, depth + 1);
        WriteRings(std::move(below), limit, keepLines, far, options, sink, depth + 1);
    }
}

}  // namespace

void SmoothOutlines::WriteRegion(int32_t lower, int32_t upper, int32_t maxVertices,
                                 GeometrySink& sink, bool shared) const {
    const Lines& l = *lines_;
    if (l.width == 0 || l.height == 0) return;
    const int32_t limit = maxVertices <= 0 ? 0 : std::max(maxVertices, 8);
    WriteRings(l.BuildRings(lower, upper), limit, shared, l.far, l.options, sink, 0);
}

}  // namespace pixoran
