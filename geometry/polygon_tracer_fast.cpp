// TracePolygons: the rules of polygon_tracer.cpp, with each cycle's search
// for the cell to absorb narrowed to the places where the outline changed.
//
// Why this finds the same cell as the full scans: whether corner triple k or
// edge k qualifies depends only on its own points and on the mask, and the
// mask only ever loses cells. So a triple or an edge that does not qualify
// can start to qualify only when one of its points changes. Every position
// whose points change is put into a candidate set; a candidate that is found
// not to qualify is dropped. Every qualifying position is therefore in its
// set, and the first candidate that qualifies is the first in list order.
// Each cycle changes a handful of positions, so the search costs about the
// same whatever the count.
//
// Two patterns make up most cycles on large areas, and each runs in a tight
// loop that makes exactly the checks the general search would make first:
// a row filled by notches one after the other along a straight stretch
// (Sweep), and an edge that keeps growing straight out, one cell per cycle,
// such as a strip along a row (Extend, one shift of the list's tail for the
// whole strip). Either stops wherever the general search could find another
// cell first and hands the next cycle back to it.
//
// RemoveDuplicates finds nothing in a grown outline (a notch is always filled
// before an edge could fold back onto its neighbour), so instead of a full
// pass per cycle only the pairs the cycle made are checked. Should one ever
// turn up, the full pass runs and the polygon finishes with the
// straightforward rules.
#include <algorithm>
#include <bit>
#include <cstring>

#include "pixoran/geometry/polygon_tracer.h"
#include "polygon_tracer_candidates.h"
#include "polygon_tracer_cells.h"
#include "polygon_tracer_rules.h"

namespace pixoran {

namespace {

using tracer::CandidateSet;

// True when no point in positions lo .. hi equals the point one or two places
// after it, and neither seam check of RemoveDuplicates applies: the list then
// has nothing for RemoveDuplicates, provided it had nothing before the change
// and every changed point lies within lo .. hi.
bool NothingToRemove(const GridPoint* points, int32_t count, int32_t lo, int32_t hi) {
    lo = std::max(lo, 0);
    for (int32_t r = lo; r <= hi; ++r) {
        if (r + 1 < count && points[r + 1] == points[r]) return false;
        if (r + 2 < count && points[r + 2] == points[r]) return false;
    }
    return points[count - 1] != points[0] && points[count - 2] != points[0];
}

class FastTracer {
  public:
    FastTracer(BitMask& mask, int32_t maxPolygonNodes)
        : cells_{mask.Words(), mask.Pitch()},
          width_(mask.Width()),
          height_(mask.Height()),
          limit_(maxPolygonNodes - 2),
          list_(maxPolygonNodes),
          points_(list_.Points()),
          corners_(tracer::ListCapacity(maxPolygonNodes)),
          edges_(tracer::ListCapacity(maxPolygonNodes)),
          stripCells_(maxPolygonNodes >= 9 ? 2 + (maxPolygonNodes - 7) / 2 : 0) {}

    // Grows the polygon seeded at cell (x, y) and writes its record. The
    // seed is the first set cell in scan order: every row below it and the
    // cells before it in its row are clear.
    void Trace(int32_t x, int32_t y, GeometrySink& sink) {
        if (TraceStrip(x, y, sink)) return;
        int32_t count = tracer::PlaceSeed(points_, x, y, cells_);
        directLo_ = 0;
        directHi_ = 1;
        skip_ = -1;
        edges_.Insert(0);
        edges_.Insert(1);
        edges_.Insert(2);
        int32_t largest = count;
        const bool clean = Grow(count, largest);
        corners_.Clear(largest);
        edges_.Clear(largest);
        tracer::WriteTraced(points_, count, sink, clean);
    }

  private:
    // The commonest polygon of a large area: a seed whose row runs on, set,
    // far enough for the first growth to take the whole budget. The general
    // cycles would find no notch around the seed and nothing to grow below
    // it (the rows below are clear), grow its right side over the next cell
    // and stretch that finger along the row (Extend: the row below it clear,
    // no notch at its foot) until the stop rule ends the polygon, a strip one
    // row high: 2 + (budget - 7) / 2 cells, its first growth leaving six
    // points and each further cell two. The strip is written at once, as the
    // box those cycles' outline merges to.
    bool TraceStrip(int32_t x, int32_t y, GeometrySink& sink) {
        const int32_t cells = stripCells_;
        if (cells == 0 || cells > width_ - x) return false;
        const size_t seed = tracer::CellIndex(x, y, cells_.pitch);
        const auto rest = static_cast<size_t>(cells - 1);
        if (bits::RunLength(cells_.words, seed + 1, rest, true) != rest) return false;
        bits::ClearRange(cells_.words, seed, static_cast<size_t>(cells));
        sink.WriteBox(x, y, x + cells, y + 1);
        return true;
    }

    // The growth cycles and the stop rule. `largest` receives the largest
    // count reached, the bound of the candidates left in the sets. Returns
    // false when RemoveDuplicates found something, so that the list may
    // still hold repeats.
    bool Grow(int32_t& count, int32_t& largest) {
        for (;;) {
            int32_t lo;
            int32_t hi;
            if (!Absorb(count, lo, hi)) return true;  // nothing changed: nothing to remove
            largest = std::max(largest, count);
            if (!NothingToRemove(points_, count, lo, hi)) {
                RemoveDuplicates(points_, count);
                if (count < limit_) FinishStraightforward(count);
                return false;
            }
            if (count >= limit_) return true;
        }
    }

    // One cycle's absorption: the first notch, else the first growing edge.
    // Reports the positions whose points changed in lo .. hi.
    bool Absorb(int32_t& count, int32_t& lo, int32_t& hi) {
        // The triples the last cycle changed come first; every triple before
        // them was found not to qualify and has not changed since, and those
        // after them that may qualify are members of the corner set.
        const int32_t lastDirect = std::min(directHi_, count - 3);
        for (int32_t k = std::max(directLo_, 0); k <= lastDirect; ++k) {
            if (k != skip_ && tracer::FillNotchAt(points_, k, cells_)) {
                // The direct triples not yet tried join the set.
                for (int32_t j = k + 2; j <= lastDirect; ++j) corners_.Insert(j);
                return AfterNotch(k, count, lo, hi);
            }
        }
        for (int32_t k = corners_.FindFrom(std::max(directHi_ + 1, 0)); k >= 0;
             k = corners_.FindFrom(k + 1)) {
            corners_.Erase(k);  // its cell is cleared either way, so triple k is done
            if (tracer::FillNotchAt(points_, k, cells_)) return AfterNotch(k, count, lo, hi);
        }
        // No triple qualifies now; only those an insertion makes can.
        for (int32_t k = edges_.FindFrom(0); k >= 0; k = edges_.FindFrom(k + 1)) {
            const int32_t before = count;
            if (tracer::GrowEdgeAt(points_, count, k, cells_, width_, height_)) {
                // Points k + 1, k + 2 are new; the triples and edges behind
                // them move two places up with their points.
                corners_.OpenStep(k + 1, before);
                edges_.OpenStep(k + 1, before);
                edges_.Insert(k);
                edges_.Insert(k + 1);
                edges_.Insert(k + 2);
                const int32_t last = k + Extend(k, count);
                directLo_ = last - 1;
                directHi_ = last + 2;
                skip_ = -1;
                lo = last - 1;
                hi = last + 2;
                return true;
            }
            edges_.Erase(k);
        }
        return false;
    }

    // Point k + 1 moved: triples k - 1 .. k + 1 and edges k, k + 1 hold it.
    // Triple k keeps its cell, now clear; the other two are tried first in
    // the next cycle. Edges k and k + 1 are members already: as sides of the
    // cell just absorbed they qualified until now.
    bool AfterNotch(int32_t k, int32_t count, int32_t& lo, int32_t& hi) {
        k = Sweep(k, count);
        directLo_ = k - 1;
        directHi_ = k + 1;
        skip_ = k;
        lo = k - 1;
        hi = k + 1;
        return true;
    }

    // Runs on, cycle after cycle, while each cycle's notch is the triple
    // after the last one: the usual way a row is filled, one cell after the
    // other along a straight stretch of the outline. Each step is the cycle
    // the general search would run (triple k - 1 first, then k + 1), with the
    // three moving points kept in registers. Stops, leaving the next cycle to
    // the general search, wherever triple k - 1 might qualify, triple k + 1
    // does not, or the last fill left something for RemoveDuplicates.
    // Returns the triple of the last fill.
    int32_t Sweep(int32_t k, int32_t count) {
        GridPoint* p = points_;
        GridPoint a0 = k > 0 ? p[k - 1] : GridPoint{};
        GridPoint a1 = p[k];
        GridPoint a2 = p[k + 1];  // the point the last fill moved
        for (;;) {
            // The pairs the last fill made: the moved point against the
            // points two places away, and the seam.
            if ((k > 0 && a2 == a0) || (k + 3 < count && a2 == p[k + 3]) ||
                (k + 1 == count - 2 && a2 == p[0]))
                return k;
            if (k > 0 && a0.x != a2.x && a0.y != a2.y) return k;  // triple k - 1 may qualify
            if (k + 1 > count - 3) return k;
            const GridPoint b = p[k + 3];
            if (a2.x == b.x || a2.y == b.y) return k;
            const size_t z =
                tracer::CellIndex(std::min(a2.x, b.x), std::min(a2.y, b.y), cells_.pitch);
            if (!cells_.Test(z)) return k;
            const GridPoint c = p[k + 2];
            const GridPoint moved{c.x == a2.x ? b.x : a2.x, c.y == a2.y ? b.y : a2.y};
            const int32_t vx = b.x - c.x, vy = b.y - c.y;
            if (a2.x - a1.x != vx || a2.y - a1.y != vy || k + 1 > count - 4) {
                p[k + 2] = moved;
                cells_.Clear(z);
                ++k;
                a0 = a1;
                a1 = a2;
                a2 = moved;
                continue;
            }
            // The last fill moved its point along v, the step of the stretch
            // ahead: the moved points line up, one step of v apart, beside
            // the stretch. While the stretch runs straight on, each next
            // triple spans the next cell along it, the triple before it is a
            // straight run, and the moved point differs from every point two
            // places away; so only the straightness, the cell and the end of
            // the list need looking at. The seam's two points are left to
            // the checks above.
            //
            // Fill i (from 0) moves point k + 2 + i to moved + i v and clears
            // the cell i steps on from z; fill i + 1 follows while point
            // k + 2 + i is not the last the rules may move, the points after
            // it go on straight and its cell is set. None of that depends on
            // the fills before it, so the fills are counted first, with whole
            // words of points and cells, and then made.
            const ptrdiff_t step =
                vx + static_cast<ptrdiff_t>(vy) * static_cast<ptrdiff_t>(cells_.pitch);
            GridPoint* const at = p + k + 2;  // the point the first fill moves
            const int32_t room = count - 3 - (k + 2);
            const int32_t straight = StraightRun(at + 1, room, vx, vy);
            const int32_t fills = 1 + SetRun(static_cast<ptrdiff_t>(z) + step, step, straight);
            PlaceStraight(at, fills, moved, vx, vy);
            ClearRun(static_cast<ptrdiff_t>(z), step, fills);
            k += fills;
            a0 = p[k - 1];
            a1 = p[k];
            a2 = p[k + 1];
        }
    }

    // Two points, x and y each, in one vector register: the straight
    // stretches a sweep reads and writes are thousands of points long on
    // large areas, and a point at a time is what their cost came to.
    using PointPair = int32_t __attribute__((vector_size(16)));

    // The points at, at + 1 v, at + 2 v and so on.
    struct PointSteps {
        PointSteps(GridPoint at, int32_t vx, int32_t vy)
            : pair{at.x, at.y, at.x + vx, at.y + vy}, step{2 * vx, 2 * vy, 2 * vx, 2 * vy} {}
        PointPair pair;  // the next two
        PointPair step;
    };

    // How many of the points from[0], from[1], ... (at most `most` steps)
    // go on by (vx, vy) from the point before them: from[i + 1] - from[i]
    // is the step for i below the result. That is, from[i + 1] is
    // from[0] + (i + 1) v; compared eight points at a time.
    static int32_t StraightRun(const GridPoint* from, int32_t most, int32_t vx, int32_t vy) {
        const GridPoint first = from[0];
        PointSteps want({first.x + vx, first.y + vy}, vx, vy);
        int32_t i = 0;
        for (; i + 8 <= most; i += 8) {
            PointPair diff{};
            for (int32_t j = 1; j <= 8; j += 2) {
                PointPair have;
                std::memcpy(&have, from + i + j, sizeof have);
                diff |= have ^ want.pair;
                want.pair += want.step;
            }
            if ((diff[0] | diff[1] | diff[2] | diff[3]) != 0) break;
        }
        while (i < most && from[i + 1].x == first.x + (i + 1) * vx &&
               from[i + 1].y == first.y + (i + 1) * vy)
            ++i;
        return i;
    }

    // Sets at[0 .. count - 1] to first, first + v, first + 2 v, ...
    static void PlaceStraight(GridPoint* at, int32_t count, GridPoint first, int32_t vx,
                              int32_t vy) {
        PointSteps next(first, vx, vy);
        int32_t i = 0;
        for (; i + 2 <= count; i += 2) {
            std::memcpy(at + i, &next.pair, sizeof next.pair);
            next.pair += next.step;
        }
        if (i < count) at[i] = GridPoint{first.x + i * vx, first.y + i * vy};
    }

    // How many of the cells at index, index + step, ... (at most `most`) are
    // set before the first that is not; along a row a word at a time.
    int32_t SetRun(ptrdiff_t index, ptrdiff_t step, int32_t most) const {
        if (most <= 0) return 0;
        if (step == 1)
            return static_cast<int32_t>(bits::RunLength(cells_.words, static_cast<size_t>(index),
                                                        static_cast<size_t>(most), true));
        if (step == -1) {
            int32_t length = 0;
            while (length < most) {
                const auto at = static_cast<size_t>(index - length);
                const auto offset = static_cast<int32_t>(at % 64);
                // The cells from `at` back to the word's start, `at` in bit
                // 0, flipped so that a clear cell is a 1.
                const uint64_t gaps = ~cells_.words[at / 64] >> (63 - offset);
                const int32_t same = gaps == 0 ? offset + 1 : std::countr_zero(gaps);
                length += same;
                if (same <= offset) break;
            }
            return std::min(length, most);
        }
        int32_t length = 0;
        while (length < most && cells_.Test(static_cast<size_t>(index + length * step))) ++length;
        return length;
    }

    // Clears the cells at index, index + step, ... (`count` of them).
    void ClearRun(ptrdiff_t index, ptrdiff_t step, int32_t count) {
        if (step == 1 || step == -1) {
            const ptrdiff_t first = step == 1 ? index : index - count + 1;
            bits::ClearRange(cells_.words, static_cast<size_t>(first), static_cast<size_t>(count));
            return;
        }
        for (int32_t i = 0; i < count; ++i) cells_.Clear(static_cast<size_t>(index + i * step));
    }

    // Edge k has just grown outward over one cell: the points k + 1, k + 2
    // form the outer side of a one-cell bulge. The next cycles grow that
    // outer side again and again, a finger reaching straight out, as long as
    // (checked here in the order the general search would meet them) neither
    // triple at the foot of the bulge is a notch, the side of the finger on
    // the side of point k has no set cell beside it, the cell ahead is set and
    // the stop rule lets another cycle run. Inside the finger every triple is
    // a straight run or spans an absorbed cell and every point is new, so
    // nothing else can qualify and nothing is left for RemoveDuplicates.
    // All those cycles are done here with one shift of the list's tail;
    // returns how many there were, the last one having grown edge k + result.
    int32_t Extend(int32_t k, int32_t& count) {
        GridPoint* p = points_;
        if (count >= limit_ || !NothingToRemove(p, count, k - 1, k + 2)) return 0;
        if (k > 0 && tracer::NotchQualifies(p, k - 1, cells_)) return 0;
        if (k + 2 <= count - 3 && tracer::NotchQualifies(p, k + 2, cells_)) return 0;
        const GridPoint foot = p[k];                                 // P
        const GridPoint tip = p[k + 1];                              // P + d
        const GridPoint tipQ = p[k + 2];                             // Q + d
        const GridPoint footQ = p[k + 3];                            // Q
        const int32_t dx = tip.x - foot.x, dy = tip.y - foot.y;      // outward
        const int32_t sx = foot.x - footQ.x, sy = foot.y - footQ.y;  // from the finger to P's side
        int32_t zx = std::min(foot.x, tipQ.x),
                zy = std::min(foot.y, tipQ.y);  // the cell just absorbed
        // The finger runs along a row or a column: the cells beside it stay
        // inside the grid or outside it all along, and the cells ahead
        // reach the border after a known number of steps.
        const int32_t room = dx > 0   ? width_ - 1 - zx
                             : dx < 0 ? zx
                             : dy > 0 ? height_ - 1 - zy
                                      : zy;
        const int32_t budget = (limit_ - count + 1) / 2;  // cycles the stop rule still allows
        const int32_t most = std::min(room, budget);
        // Nothing ahead when the finger already touches the border; the
        // pointer to the cell ahead would then lie outside the mask.
        if (most <= 0) return 0;
        const auto pitch = static_cast<ptrdiff_t>(cells_.pitch);
        const ptrdiff_t stride = dx + dy * pitch;
        const auto ahead =
            static_cast<ptrdiff_t>(tracer::CellIndex(zx + dx, zy + dy, cells_.pitch));
        const bool sideInGrid =
            zx + sx >= 0 && zx + sx < width_ && zy + sy >= 0 && zy + sy < height_;
        const auto side =
            sideInGrid ? static_cast<ptrdiff_t>(tracer::CellIndex(zx + sx, zy + sy, cells_.pitch))
                       : 0;
        int32_t steps = 0;
        if (stride == 1) {
            // A strip along a row: a word of cells at a time, while the row
            // beside it is clear and the row ahead is set.
            auto length = static_cast<size_t>(most);
            if (sideInGrid)
                length = bits::RunLength(cells_.words, static_cast<size_t>(side), length, false);
            length = bits::RunLength(cells_.words, static_cast<size_t>(ahead), length, true);
            bits::ClearRange(cells_.words, static_cast<size_t>(ahead), length);
            steps = static_cast<int32_t>(length);
        } else {
            auto at = [&](ptrdiff_t from, int32_t n) {
                return static_cast<size_t>(from + n * stride);
            };
            while (steps < most && (!sideInGrid || !cells_.Test(at(side, steps))) &&
                   cells_.Test(at(ahead, steps))) {
                cells_.Clear(at(ahead, steps));
                ++steps;
            }
        }
        if (steps == 0) return 0;
        // P, P + d, ..., P + (steps + 1) d, Q + (steps + 1) d, ..., Q + d, Q.
        const int32_t before = count;
        std::memmove(p + k + 2 + 2 * steps, p + k + 2,
                     static_cast<size_t>(count - k - 2) * sizeof(GridPoint));
        for (int32_t i = 1; i <= steps; ++i) {
            p[k + 1 + i] = GridPoint{tip.x + i * dx, tip.y + i * dy};
            p[k + 2 + 2 * steps - i] = GridPoint{tipQ.x + i * dx, tipQ.y + i * dy};
        }
        count += 2 * steps;
        corners_.OpenStep(k + 2, before, 2 * steps);
        edges_.OpenStep(k + 2, before, 2 * steps);
        // The edges along P's side were found clear, except the newest; the
        // tip and the edges along Q's side are new.
        edges_.Erase(k);
        if (steps >= 2) edges_.Erase(k + 1);
        edges_.InsertRange(k + steps, k + 2 * steps + 2);
        return steps;
    }

    // The rest of the polygon by the full scans, after a cycle that left
    // something for RemoveDuplicates; the candidate sets are not kept up.
    void FinishStraightforward(int32_t& count) {
        bool absorbed;
        do {
            absorbed = tracer::FillFirstNotch(points_, count, cells_) ||
                       tracer::GrowFirstEdge(points_, count, cells_, width_, height_);
            RemoveDuplicates(points_, count);
        } while (absorbed && count < limit_);
    }

    tracer::BitCells cells_;
    int32_t width_;
    int32_t height_;
    int32_t limit_;
    tracer::PointBuffer list_;
    GridPoint* points_;
    // Corner triples: directLo_ .. directHi_ are the ones the last cycle
    // changed, tried in order before the members of corners_ after them.
    // No triple before directLo_ qualifies.
    int32_t directLo_ = 0;
    int32_t directHi_ = -1;
    int32_t skip_ = -1;  // a triple in that range whose cell is known clear
    CandidateSet corners_;
    CandidateSet edges_;
    int32_t stripCells_;  // the length of TraceStrip's strips, 0 for none
};

}  // namespace

void TracePolygons(BitMask& mask, int32_t maxPolygonNodes, GeometrySink& sink,
                   const RowDone& rowDone, const uint8_t* rowHasCells) {
    FastTracer tracer(mask, maxPolygonNodes);
    const int32_t width = mask.Width();
    for (int32_t y = 0; y < mask.Height(); ++y) {
        if (rowHasCells != nullptr && rowHasCells[y] == 0) {
            if (rowDone) rowDone(y);
            continue;
        }
        // Cells behind the scan are never set again, so the row is read
        // afresh after each polygon only from the seed on.
        const uint64_t* row = mask.Row(y);
        for (int32_t x = bits::NextSet(row, 0, width); x < width;
             x = bits::NextSet(row, x + 1, width))
            tracer.Trace(x, y, sink);
        if (rowDone) rowDone(y);
    }
}

void TracePolygons(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes,
                   GeometrySink& sink, const RowDone& rowDone) {
    TracePolygonsInRows(mask, width, height, maxPolygonNodes, sink, rowDone, nullptr);
}

void TracePolygonsInRows(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes,
                         GeometrySink& sink, const RowDone& rowDone, const uint8_t* rowHasCells) {
    BitMask bitMask = BitMask::TakeByteMask(mask, width, height, rowHasCells);
    TracePolygons(bitMask, maxPolygonNodes, sink, rowDone, rowHasCells);
}

}  // namespace pixoran
