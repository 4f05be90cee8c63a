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
// RemoveDuplicates finds nothing in a grown outline (a notch is always filled
// before an edge could fold back onto its neighbour), so instead of a full
// pass per cycle only the pairs the cycle made are checked. Should one ever
// turn up, the full pass runs and the polygon finishes with the
// straightforward rules.
#include <algorithm>
#include <bit>
#include <cstring>

#include "cif/polygon_tracer.h"
#include "cif/polygon_tracer_candidates.h"
#include "cif/polygon_tracer_cells.h"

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
    FastTracer(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes)
        : mask_(mask),
          width_(width),
          height_(height),
          limit_(maxPolygonNodes - 2),
          list_(maxPolygonNodes),
          points_(list_.Points()),
          corners_(maxPolygonNodes + 1),
          edges_(maxPolygonNodes + 1) {}

    // Grows the polygon seeded at cell (x, y) and writes its record.
    void Trace(int32_t x, int32_t y, CifWriter& writer) {
        int32_t count = tracer::PlaceSeed(points_, x, y, mask_, width_);
        corners_.Insert(0);
        corners_.Insert(1);
        edges_.Insert(0);
        edges_.Insert(1);
        edges_.Insert(2);
        int32_t largest = count;
        Grow(count, largest);
        corners_.Clear(largest);
        edges_.Clear(largest);
        tracer::WriteTraced(points_, count, writer);
    }

private:
    // The growth cycles and the stop rule. `largest` receives the largest
    // count reached, the bound of the candidates left in the sets.
    void Grow(int32_t& count, int32_t& largest) {
        for (;;) {
            int32_t lo;
            int32_t hi;
            if (!Absorb(count, lo, hi)) return;  // nothing changed: nothing to remove
            largest = std::max(largest, count);
            if (!NothingToRemove(points_, count, lo, hi)) {
                RemoveDuplicates(points_, count);
                if (count >= limit_) return;
                FinishStraightforward(count);
                return;
            }
            if (count >= limit_) return;
        }
    }

    // One cycle's absorption: the first notch, else the first growing edge.
    // Reports the positions whose points changed in lo .. hi.
    bool Absorb(int32_t& count, int32_t& lo, int32_t& hi) {
        for (int32_t k = corners_.FindFrom(0); k >= 0; k = corners_.FindFrom(k + 1)) {
            corners_.Erase(k);  // Z is cleared either way, so triple k is done
            if (tracer::FillNotchAt(points_, k, mask_, width_)) {
                // Point k + 1 moved: triples k - 1 .. k + 1 and edges k, k + 1
                // hold it; triple k keeps its cell, now clear.
                if (k > 0) corners_.Insert(k - 1);
                if (k + 1 <= count - 3) corners_.Insert(k + 1);
                edges_.Insert(k);
                edges_.Insert(k + 1);
                lo = k - 1;
                hi = k + 1;
                return true;
            }
        }
        for (int32_t k = edges_.FindFrom(0); k >= 0; k = edges_.FindFrom(k + 1)) {
            const int32_t before = count;
            if (tracer::GrowEdgeAt(points_, count, k, mask_, width_, height_)) {
                // Points k + 1, k + 2 are new; the triples and edges behind
                // them move two places up with their points.
                corners_.OpenStep(k + 1, before);
                edges_.OpenStep(k + 1, before);
                const int32_t lastCorner = std::min(k + 2, count - 3);
                for (int32_t j = std::max(k - 1, 0); j <= lastCorner; ++j) corners_.Insert(j);
                edges_.Insert(k);
                edges_.Insert(k + 1);
                edges_.Insert(k + 2);
                lo = k - 1;
                hi = k + 2;
                return true;
            }
            edges_.Erase(k);
        }
        return false;
    }

    // The rest of the polygon by the full scans, after a cycle that left
    // something for RemoveDuplicates; the candidate sets are not kept up.
    void FinishStraightforward(int32_t& count) {
        bool absorbed;
        do {
            absorbed = FillNotch(points_, count, mask_, width_, height_) ||
                       GrowEdge(points_, count, mask_, width_, height_);
            RemoveDuplicates(points_, count);
        } while (absorbed && count < limit_);
    }

    uint8_t* mask_;
    int32_t width_;
    int32_t height_;
    int32_t limit_;
    tracer::PointBuffer list_;
    GridPoint* points_;
    CandidateSet corners_;
    CandidateSet edges_;
};

// The first set cell of `row` at or after x, or width. Cells behind the scan
// are never set again, so eight at a time are skipped while they are all 0.
int32_t NextSet(const uint8_t* row, int32_t x, int32_t width) {
    while (x + 8 <= width) {
        uint64_t cells;
        std::memcpy(&cells, row + x, sizeof cells);
        if (cells != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return x + std::countr_zero(cells) / 8;
            else
                return x + std::countl_zero(cells) / 8;
        }
        x += 8;
    }
    while (x < width && row[x] == 0) ++x;
    return x;
}

}  // namespace

void TracePolygons(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes,
                   CifWriter& writer, const RowDone& rowDone) {
    FastTracer tracer(mask, width, height, maxPolygonNodes);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = mask + tracer::CellIndex(0, y, width);
        for (int32_t x = NextSet(row, 0, width); x < width; x = NextSet(row, x + 1, width))
            tracer.Trace(x, y, writer);
        if (rowDone) rowDone(y);
    }
}

}  // namespace pixoran
