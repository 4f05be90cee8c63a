// The streaming outline tracer. The rows come top first; between two rows
// lies a grid line, and every outline edge on it runs along a stretch where
// exactly one of the two rows has cells: the bottom edge of cells above
// (traversed rightwards, the group above on the left) or the top edge of
// cells below (leftwards). Every vertical side of a run is part of an
// outline too: a run's left side is traversed downwards, its right side
// upwards. So each line joins the sides coming down from the row above to
// those going on into the row below, through its edges, and the outlines
// grow as chains of vertices:
//
// - A chain is an open piece of outline: a linked list of vertices from its
//   head to its tail, in the order of travel. Its tail is always the bottom
//   of a left side still open (the row arrays hold the chain at that side),
//   or, within one line, the end of the edge being walked.
// - Where a line joins a tail to a head, the two chains become one; where it
//   joins a chain's tail to its own head, an outline is closed: on a bottom
//   edge (cells above) it is a group's outer outline, and the group has no
//   cell below; on a top edge it is a hole's.
// - Where two sides meet at one point from the same row's ends (a straight
//   side), no vertex is made; where the cells around a point touch only at a
//   corner, each outline turns there on its own.
//
// The groups themselves are a union-find over the runs, ranked by their first
// cells; each gets a slot in the order of its rank, and its records wait in
// the slot until all groups ranked before it are written.
//
// A hole's cut is chosen as the mask tracer chooses it, but from what the
// rows showed when the hole's top was passed: for every column line, how far
// up the cells on both sides of it stay features (colTop_), and along the
// line itself, how far left the cells above and below it do. Each stretch of
// background under a run is a possible hole top; its top-left corner is kept
// with its chain, and the hole's corner is the top-most, left-most one on the
// hole's outline.
//
// A group over the vertex limit leaves the chains: at the next step its
// outlines so far (chains, closed holes, and its sides down to the line under
// the row above) are drawn into the mask by parity, its runs are written
// there from then on and left out of the lines, and once no run of it is
// left the mask tracer writes it from its first cell.
#include "pixoran/geometry/outline_stream.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include "keyhole_writer.h"
#include "outline_group.h"
#include "pixoran/core/memory.h"

namespace pixoran {

namespace {

struct Vertex {
    int32_t x;
    int32_t y;
    int32_t next;
};

struct Chain {
    int32_t head;
    int32_t tail;
    int32_t tailSlot;  // the left side holding the tail, in the row arrays; -1: none
    int32_t tailLine;  // the line at which that slot was written
    int32_t corner;    // the best possible hole corner on the chain, or -1
    int32_t stamp;
};

// A possible hole's top-left corner, with what its cut needs; once its hole
// is closed, the hole itself.
struct Corner {
    int32_t vertex;
    GridPoint at;
    int32_t upTop;    // the first row up the column line with not both cells features
    int32_t left;     // where the leftward walk along the line stops
    bool upVertex;    // the upward walk ends at an outline vertex
    bool leftVertex;  // the leftward walk does
    int32_t next;     // next hole of the group, or next free record
    int32_t count;    // at writing: its outline's vertices, at holePoints_[offset]
    int32_t offset;
    bool across;  // the cut chosen
    GridPoint meet;
};

struct Group {
    int32_t parent;
    int64_t rank;
    int32_t firstX;
    int32_t firstRow;
    int32_t start;  // the vertex at the top-left corner of the first cell
    int32_t firstHole;
    int32_t lastHole;
    int32_t vertices;  // made so far: never more than its polygon has
    bool over;         // over the vertex limit: its cells go to the mask
    int32_t stamp;
};

// The place of a group in the output order.
struct Slot {
    enum State : uint8_t { kOpen, kDone, kMerged } state;
    size_t begin;  // its records in the held-back records, when kDone
    size_t end;
};

struct HeldRecord {
    bool box;
    size_t offset;
    int32_t count;
};

// Keeps what it is given, to write it later.
class HoldingSink final : public GeometrySink {
  public:
    HoldingSink(std::vector<HeldRecord>& records, std::vector<GridPoint>& points)
        : records_(records), points_(points) {}
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
        records_.push_back({true, points_.size(), 2});
        points_.push_back({x0, y0});
        points_.push_back({x1, y1});
    }
    void WritePolygon(const GridPoint* points, int32_t count) override {
        records_.push_back({false, points_.size(), count});
        points_.insert(points_.end(), points, points + count);
    }

  private:
    std::vector<HeldRecord>& records_;
    std::vector<GridPoint>& points_;
};

template <typename T>
class Pool {
  public:
    int32_t Add(const T& item) {
        if (!free_.empty()) {
            const int32_t id = free_.back();
            free_.pop_back();
            items_[static_cast<size_t>(id)] = item;
            return id;
        }
        items_.push_back(item);
        return static_cast<int32_t>(items_.size() - 1);
    }
    void Free(int32_t id) { free_.push_back(id); }
    T& operator[](int32_t id) { return items_[static_cast<size_t>(id)]; }

  private:
    std::vector<T> items_;
    std::vector<int32_t> free_;
};

// The vertices, free ones in a list through next: an outline, a cycle, is
// given back whole.
class VertexPool {
  public:
    int32_t Add(int32_t x, int32_t y) {
        if (free_ >= 0) {
            const int32_t id = free_;
            Vertex& v = items_[static_cast<size_t>(id)];
            free_ = v.next;
            v = Vertex{x, y, -1};
            return id;
        }
        items_.push_back(Vertex{x, y, -1});
        return static_cast<int32_t>(items_.size() - 1);
    }
    // Frees first, its next, ... up to last.
    void FreeList(int32_t first, int32_t last) {
        items_[static_cast<size_t>(last)].next = free_;
        free_ = first;
    }
    Vertex& operator[](int32_t id) { return items_[static_cast<size_t>(id)]; }

  private:
    std::vector<Vertex> items_;
    int32_t free_ = -1;
};

}  // namespace

struct OutlineStream::Impl {
    Impl(int32_t width, int32_t height, int32_t limit, GeometrySink& sink, uint8_t* mask)
        : mask_(mask),
          width_(width),
          height_(height),
          limit_(std::max(limit, 4)),
          sink_(sink),
          nextRow_(height - 1),
          colTop_(static_cast<size_t>(width) + 1, 0),
          markRow_(static_cast<size_t>(width) + 1, INT32_MAX) {}

    void AddRow(const RowRun* runs, int32_t count) {
        if (nextRow_ < 0) return;
        lo_.resize(2 * static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            lo_[2 * static_cast<size_t>(i)] = runs[i].start;
            lo_[2 * static_cast<size_t>(i) + 1] = runs[i].end;
        }
        Step(nextRow_);
        --nextRow_;
    }

    void Finish() {
        while (nextRow_ >= 0) {
            lo_.clear();
            Step(nextRow_);
            --nextRow_;
        }
        lo_.clear();
        Step(-1);
        assert(slots_.empty() || holding_);
        ClearMask();
    }

    // Zeroes the mask rows the groups over the limit were drawn in.
    void ClearMask() {
        if (!mask_ || ownMask_) return;
        for (int32_t y = maskLow_; y <= maskHigh_; ++y)
            std::memset(mask_ + static_cast<size_t>(y) * static_cast<size_t>(width_), 0,
                        static_cast<size_t>(width_));
        maskLow_ = INT32_MAX;
        maskHigh_ = INT32_MIN;
    }

    void Release() {
        holding_ = false;
        WriteHeld();
    }

    // Takes row `row` (lo_; -1: the empty row under the picture) in under the
    // previous one.
    void Step(int32_t row) {
        JoinGroups(row);
        for (int32_t& g : upG_) g = Find(g);
        if (overGroups_ > 0) {
            TakeOver(row);
            Line<true>(row + 1);
        } else {
            Line<false>(row + 1);
        }
        if (row >= 0) NoteColumns(row);
        for (int32_t g : deadGroups_) groups_.Free(g);
        deadGroups_.clear();
        std::swap(up_, lo_);
        std::swap(upH_, loH_);
        std::swap(upG_, loG_);
    }

    // --- Groups ---------------------------------------------------------

    int32_t Find(int32_t g) {
        int32_t root = g;
        while (groups_[root].parent != root) root = groups_[root].parent;
        while (groups_[g].parent != root) {
            const int32_t next = groups_[g].parent;
            groups_[g].parent = root;
            g = next;
        }
        return root;
    }

    Slot& SlotOf(int64_t rank) { return slots_[static_cast<size_t>(rank - base_)]; }

    int32_t Union(int32_t a, int32_t b) {
        a = Find(a);
        b = Find(b);
        if (a == b) return a;
        if (groups_[a].rank > groups_[b].rank) std::swap(a, b);
        Group& into = groups_[a];
        Group& from = groups_[b];
        from.parent = a;
        SlotOf(from.rank).state = Slot::kMerged;
        // Counted only up to the limit: groups over it are not counted on.
        into.vertices = static_cast<int32_t>(
            std::min<int64_t>(int64_t{into.vertices} + from.vertices, int64_t{limit_} + 1));
        if (into.over && from.over) {
            --overGroups_;
        } else if (from.over) {
            into.over = true;
        } else if (!into.over && into.vertices > limit_) {
            into.over = true;
            anyOver_ = true;
            ++overGroups_;
        }
        if (from.firstHole >= 0) {
            if (into.firstHole < 0)
                into.firstHole = from.firstHole;
            else
                corners_[into.lastHole].next = from.firstHole;
            into.lastHole = from.lastHole;
        }
        deadGroups_.push_back(b);
        return a;
    }

    // The groups of the runs of row `row`: each joins those of the runs above
    // it, or starts a group of its own.
    void JoinGroups(int32_t row) {
        const size_t nl = lo_.size() / 2;
        const size_t nu = up_.size() / 2;
        loG_.resize(nl);
        loNew_.assign(nl, 0);
        size_t i = 0;
        for (size_t j = 0; j < nl; ++j) {
            const int32_t s = lo_[2 * j];
            const int32_t e = lo_[2 * j + 1];
            while (i < nu && up_[2 * i + 1] <= s) ++i;
            int32_t g = -1;
            for (size_t k = i; k < nu && up_[2 * k] < e; ++k)
                g = g < 0 ? Find(upG_[k]) : Union(g, upG_[k]);
            if (g < 0) {
                g = groups_.Add(Group{0, nextRank_++, s, row, -1, -1, -1, 0, false, INT32_MIN});
                groups_[g].parent = g;
                slots_.push_back(Slot{Slot::kOpen, 0, 0});
                loNew_[j] = 1;
            }
            loG_[j] = g;
        }
        for (size_t j = 0; j < nl; ++j) loG_[j] = Find(loG_[j]);
    }

    // --- Chains ---------------------------------------------------------

    // A vertex of group g's outlines.
    int32_t NewVertex(int32_t x, int32_t y, int32_t g) {
        Group& group = groups_[g];
        if (!group.over && ++group.vertices > limit_) {
            group.over = true;
            anyOver_ = true;
            ++overGroups_;
        }
        return vertices_.Add(x, y);
    }
    int32_t NewChain(int32_t v) { return chains_.Add(Chain{v, v, -1, 0, -1, 0}); }
    void Append(int32_t c, int32_t v) {
        vertices_[chains_[c].tail].next = v;
        chains_[c].tail = v;
    }

    // The better hole corner of two: the higher, then the one further left.
    int32_t Better(int32_t a, int32_t b) {
        if (a < 0) return b;
        if (b < 0) return a;
        const GridPoint pa = corners_[a].at;
        const GridPoint pb = corners_[b].at;
        const bool aFirst = pa.y != pb.y ? pa.y > pb.y : pa.x < pb.x;
        corners_.Free(aFirst ? b : a);
        return aFirst ? a : b;
    }

    // The side at lower-row end p goes on in chain c.
    void SetLower(size_t p, int32_t c) {
        loH_[p] = c;
        if (p % 2 == 0) {
            chains_[c].tailSlot = static_cast<int32_t>(p);
            chains_[c].tailLine = line_;
        }
    }

    // Chain a's tail goes on into chain b's head. Returns a, or -1 when that
    // closed an outline (a == b), which then is a cycle of vertices.
    int32_t Join(int32_t a, int32_t b) {
        Chain& ca = chains_[a];
        if (a == b) {
            vertices_[ca.tail].next = ca.head;
            return -1;
        }
        Chain& cb = chains_[b];
        vertices_[ca.tail].next = cb.head;
        ca.tail = cb.tail;
        ca.tailSlot = cb.tailSlot;
        ca.tailLine = cb.tailLine;
        if (cb.tailSlot >= 0)
            (cb.tailLine == line_ ? loH_ : upH_)[static_cast<size_t>(cb.tailSlot)] = a;
        ca.corner = Better(ca.corner, cb.corner);
        chains_.Free(b);
        return a;
    }

    // Grid line y, between the upper row (up_, row y) and the lower row
    // (lo_, row y - 1).
    // Skip: leave out the runs of groups over the limit (upOver_, lowOver_).
    template <bool Skip>
    void Line(int32_t y) {
        line_ = y;
        const size_t nu = up_.size();
        const size_t nl = lo_.size();
        loH_.assign(nl, -1);
        size_t pu = 0;
        size_t pl = 0;
        int32_t seg = -1;     // the chain of the edge being walked
        bool bottom = false;  // the edge is a bottom edge (cells above), else a top edge
        int32_t upStart = 0;  // start of the last upper run begun

        // An edge on the line begins at x, from upper end pu or lower end pl.
        auto open = [&](bool upper, int32_t x) __attribute__((always_inline)) {
            const int32_t v = NewVertex(x, y, upper ? upG_[pu / 2] : loG_[pl / 2]);
            if (upper) {
                if (pu % 2 == 0) {
                    // A left side comes down and turns right along the cells' bottom.
                    seg = upH_[pu];
                    Append(seg, v);
                    chains_[seg].tailSlot = -1;
                    bottom = true;
                } else {
                    // The top of the cells below ends here and turns up a right side.
                    seg = NewChain(v);
                    Join(seg, upH_[pu]);
                    bottom = false;
                }
                return;
            }
            seg = NewChain(v);
            SetLower(pl, seg);
            if (pl % 2 == 0) {
                // The top of a run below ends here and turns down its left side.
                bottom = false;
                if (loNew_[pl / 2]) groups_[loG_[pl / 2]].start = v;
            } else {
                // A right side comes up and turns right under the cells above:
                // background starts under a run, maybe a hole's top.
                bottom = true;
                const int32_t s = lo_[pl - 1];
                const int32_t packed = colTop_[static_cast<size_t>(x)];
                Corner corner{};
                corner.vertex = v;
                corner.at = GridPoint{x, y};
                corner.upTop = packed >> 1;
                corner.upVertex = (packed & 1) != 0;
                corner.left = std::max(s, upStart);
                corner.leftVertex = s != upStart;
                corner.next = -1;
                chains_[seg].corner = corners_.Add(corner);
            }
        };
        // The edge being walked ends at x, at upper end pu or lower end pl.
        auto close = [&](bool upper, int32_t x) __attribute__((always_inline)) {
            const int32_t v = NewVertex(x, y, upper ? upG_[pu / 2] : loG_[pl / 2]);
            if (bottom) {
                Append(seg, v);
                if (!upper) {
                    SetLower(pl, seg);  // on down a left side
                } else if (Join(seg, upH_[pu]) < 0) {
                    OuterClosed(seg, Find(upG_[pu / 2]));
                }
                return;
            }
            if (upper) {
                // A left side comes down and turns left along the top below.
                const int32_t t = upH_[pu];
                Append(t, v);
                if (Join(t, seg) < 0) HoleClosed(t, loG_[pl / 2]);
            } else {
                // A right side comes up and turns left along the top below.
                const int32_t c = NewChain(v);
                SetLower(pl, c);
                Join(c, seg);
            }
        };

        bool upCovers = false;
        bool lowCovers = false;
        while (pu < nu || pl < nl) {
            if constexpr (Skip) {
                // The runs of a group over the limit and their edges on the
                // line lie apart from every other group's: left out whole.
                if (pu < nu && upOver_[pu / 2]) {
                    ++pu;
                    continue;
                }
                if (pl < nl && lowOver_[pl / 2]) {
                    ++pl;
                    continue;
                }
            }
            const int32_t xu = pu < nu ? up_[pu] : INT32_MAX;
            const int32_t xl = pl < nl ? lo_[pl] : INT32_MAX;
            if (xu == xl) {
                const bool upStarts = pu % 2 == 0;
                const bool lowStarts = pl % 2 == 0;
                if (upStarts == lowStarts) {
                    SetLower(pl, upH_[pu]);  // a straight side
                } else if (!upStarts) {
                    close(true, xu);
                    open(false, xu);
                } else {
                    close(false, xu);
                    open(true, xu);
                }
                if (upStarts) upStart = xu;
                upCovers = upStarts;
                lowCovers = lowStarts;
                ++pu;
                ++pl;
                continue;
            }
            const bool upper = xu < xl;
            const bool edge = upCovers != lowCovers;
            if (upper) {
                upCovers = pu % 2 == 0;
                if (upCovers) upStart = xu;
                edge ? close(true, xu) : open(true, xu);
                ++pu;
            } else {
                lowCovers = pl % 2 == 0;
                edge ? close(false, xl) : open(false, xl);
                ++pl;
            }
        }
    }

    // For row `row` (lo_), now the lower row: the column lines inside its
    // runs that are not inside a run of the row above start a stretch of
    // rows; the row above ends it upwards, at an outline vertex when the
    // line is an end of a run there.
    void NoteColumns(int32_t row) {
        const size_t nl = lo_.size() / 2;
        const size_t nu = up_.size() / 2;
        const int32_t above = row + 1;
        size_t iu = 0;
        for (size_t j = 0; j < nl; ++j) {
            const int32_t e = lo_[2 * j + 1];
            int32_t x = lo_[2 * j] + 1;
            while (x < e) {
                while (iu < nu && up_[2 * iu + 1] <= x) ++iu;
                if (iu < nu && up_[2 * iu] < x) {
                    x = up_[2 * iu + 1];  // inside that run above: stretches go on
                    continue;
                }
                const int32_t stop = std::min(e, iu < nu ? up_[2 * iu] + 1 : e);
                for (; x < stop; ++x) {
                    const bool vertex =
                        (iu < nu && x == up_[2 * iu]) || (iu > 0 && x == up_[2 * iu - 1]);
                    colTop_[static_cast<size_t>(x)] = above << 1 | (vertex ? 1 : 0);
                }
            }
        }
    }

    // --- Groups over the limit ------------------------------------------

    // At the start of row `row`'s step (its groups joined): the groups over
    // the limit whose outlines are still chains (they went over on the line
    // above, or took in a group that was not over) have the cells of the rows
    // above drawn from them into the mask; the runs of row `row` of every
    // group over the limit are written into it; and such a group with no run
    // in row `row` is complete: the mask tracer writes it.
    void TakeOver(int32_t row) {
        const size_t nu = up_.size() / 2;
        const size_t nl = lo_.size() / 2;
        const auto width = static_cast<size_t>(width_);
        EnsureMask();
        edges_.clear();
        ++chainStamp_;
        for (size_t k = 0; k < nu; ++k) {
            Group& group = groups_[upG_[k]];
            if (!group.over || upH_[2 * k] < 0) continue;
            for (size_t side = 2 * k; side <= 2 * k + 1; ++side) {
                const int32_t c = upH_[side];
                upH_[side] = -1;
                const Chain& chain = chains_[c];
                // The side itself, from its top down to the line under the
                // row above.
                const int32_t top = vertices_[side % 2 == 0 ? chain.tail : chain.head].y;
                edges_.push_back({up_[side], row + 1, top});
                if (chain.stamp == chainStamp_) continue;
                chains_[c].stamp = chainStamp_;
                doneChains_.push_back(c);
            }
            for (int32_t h = group.firstHole; h >= 0;) {
                const int32_t next = corners_[h].next;
                TakeEdges(corners_[h].vertex, true);
                corners_.Free(h);
                h = next;
            }
            group.firstHole = group.lastHole = -1;
        }
        for (int32_t c : doneChains_) {
            TakeEdges(chains_[c].head, false, chains_[c].tail);
            if (chains_[c].corner >= 0) corners_.Free(chains_[c].corner);
            chains_.Free(c);
        }
        doneChains_.clear();
        if (!edges_.empty()) DrawEdges();

        upOver_.resize(nu);
        lowOver_.resize(nl);
        for (size_t j = 0; j < nl; ++j) {
            Group& group = groups_[loG_[j]];
            lowOver_[j] = group.over;
            if (!group.over) continue;
            group.stamp = row;
            maskLow_ = std::min(maskLow_, row);
            maskHigh_ = std::max(maskHigh_, row);
            const int32_t s = lo_[2 * j];
            std::fill_n(mask_ + static_cast<size_t>(row) * width + static_cast<size_t>(s),
                        lo_[2 * j + 1] - s, uint8_t{1});
        }
        for (size_t k = 0; k < nu; ++k) {
            const int32_t g = upG_[k];
            upOver_[k] = groups_[g].over;
            if (!groups_[g].over || groups_[g].stamp == row) continue;
            groups_[g].stamp = row;
            --overGroups_;
            const Group group = groups_[g];
            Deliver(group.rank, [&](GeometrySink& to) {
                TraceOutlineGroup(mask_, width_, height_, limit_, group.firstX, group.firstRow, to);
            });
            deadGroups_.push_back(g);
        }
    }

    // The mask, taken when none was given.
    void EnsureMask() {
        if (mask_) return;
        const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        ownMask_ = AllocateZeroedBytes(bytes);
        AdviseLargePages(ownMask_.get(), bytes);
        mask_ = ownMask_.get();
    }

    struct Edge {
        int32_t x;
        int32_t from;
        int32_t to;
    };

    // The vertical edges of the vertices from v on (a cycle, or up to
    // `last`) into edges_; frees the vertices.
    void TakeEdges(int32_t v, bool cycle, int32_t last = -1) {
        const int32_t first = v;
        for (;;) {
            const Vertex a = vertices_[v];
            if (!cycle && v == last) break;
            const Vertex b = vertices_[a.next];
            if (a.x == b.x) edges_.push_back({a.x, a.y, b.y});
            if (cycle && a.next == first) break;
            v = a.next;
        }
        vertices_.FreeList(first, v);
    }

    // Sets the mask's cells inside the edges: in each row, the cells between
    // the first and second edge crossing it, the third and fourth, and so on.
    // Works by crossing, not over the edges' bounding box: the groups drawn
    // at one step may lie far apart.
    void DrawEdges() {
        crossings_.clear();
        for (const Edge& e : edges_)
            for (int32_t y = std::min(e.from, e.to); y < std::max(e.from, e.to); ++y)
                crossings_.push_back(static_cast<uint64_t>(y) << 32 | static_cast<uint32_t>(e.x));
        std::sort(crossings_.begin(), crossings_.end());
        if (!crossings_.empty()) {
            maskLow_ = std::min(maskLow_, static_cast<int32_t>(crossings_.front() >> 32));
            maskHigh_ = std::max(maskHigh_, static_cast<int32_t>(crossings_.back() >> 32));
        }
        assert(crossings_.size() % 2 == 0);
        for (size_t i = 0; i + 1 < crossings_.size(); i += 2) {
            const auto y = static_cast<size_t>(crossings_[i] >> 32);
            const auto x0 = static_cast<uint32_t>(crossings_[i]);
            const auto x1 = static_cast<uint32_t>(crossings_[i + 1]);
            std::fill(mask_ + y * static_cast<size_t>(width_) + x0,
                      mask_ + y * static_cast<size_t>(width_) + x1, uint8_t{1});
        }
    }

    // --- Closed outlines --------------------------------------------------

    void HoleClosed(int32_t chain, int32_t g) {
        const int32_t h = chains_[chain].corner;
        assert(h >= 0);
        chains_.Free(chain);
        Group& group = groups_[g];
        corners_[h].next = -1;
        if (group.firstHole < 0)
            group.firstHole = h;
        else
            corners_[group.lastHole].next = h;
        group.lastHole = h;
    }

    void OuterClosed(int32_t chain, int32_t g) {
        if (chains_[chain].corner >= 0) corners_.Free(chains_[chain].corner);
        chains_.Free(chain);
        if (groups_[g].over) --overGroups_;
        WriteGroup(g);
        deadGroups_.push_back(g);
    }

    // The vertices of the cycle through v, from v, into `out`; frees them.
    int32_t TakeCycle(int32_t v, std::vector<GridPoint>& out) {
        const int32_t first = v;
        int32_t count = 0;
        for (;;) {
            const Vertex vertex = vertices_[v];
            out.push_back({vertex.x, vertex.y});
            ++count;
            if (vertex.next == first) break;
            v = vertex.next;
        }
        vertices_.FreeList(first, v);
        return count;
    }

    // A hole's cut, as the mask tracer chooses it (holes in the order of
    // their corners, each refused where it would touch a leftward cut of an
    // earlier one: markRow_ holds, per column, the lowest row whose cell has
    // such a cut along its bottom edge). Returns the vertices it adds.
    int32_t ChooseCut(Corner& hole) {
        const GridPoint q = hole.at;
        const int32_t mark =
            std::min(markRow_[static_cast<size_t>(q.x - 1)], markRow_[static_cast<size_t>(q.x)]);
        const bool upFree = !(mark < hole.upTop || (mark == hole.upTop && hole.upVertex));
        if (upFree && (hole.upVertex || !hole.leftVertex)) {
            hole.across = false;
            hole.meet = GridPoint{q.x, hole.upTop};
            return hole.upVertex ? 0 : 2;
        }
        hole.across = true;
        hole.meet = GridPoint{hole.left, q.y};
        for (int32_t x = hole.left; x < q.x; ++x) {
            if (markRow_[static_cast<size_t>(x)] == INT32_MAX) marked_.push_back(x);
            markRow_[static_cast<size_t>(x)] = q.y;
        }
        return hole.leftVertex ? 0 : 2;
    }

    // Group g is complete: its records go to its slot.
    void WriteGroup(int32_t g) {
        const Group group = groups_[g];
        outline_.clear();
        int64_t total = TakeCycle(group.start, outline_);
        holes_.clear();
        for (int32_t h = group.firstHole; h >= 0; h = corners_[h].next) holes_.push_back(h);
        std::sort(holes_.begin(), holes_.end(), [this](int32_t a, int32_t b) {
            const GridPoint pa = corners_[a].at;
            const GridPoint pb = corners_[b].at;
            return pa.y != pb.y ? pa.y > pb.y : pa.x < pb.x;
        });
        holePoints_.clear();
        for (int32_t h : holes_) {
            Corner& hole = corners_[h];
            hole.offset = static_cast<int32_t>(holePoints_.size());
            hole.count = TakeCycle(hole.vertex, holePoints_);
            total += hole.count + ChooseCut(hole);
        }
        for (int32_t x : marked_) markRow_[static_cast<size_t>(x)] = INT32_MAX;
        marked_.clear();

        Deliver(group.rank, [&](GeometrySink& to) {
            if (total <= limit_) {
                keyholes_.Clear();
                for (int32_t h : holes_) {
                    const Corner& hole = corners_[h];
                    keyholes_.AddHole(hole.meet, hole.across, holePoints_.data() + hole.offset,
                                      hole.count);
                }
                keyholes_.Write(outline_.data(), static_cast<int32_t>(outline_.size()), limit_, to);
            } else {
                WriteByMask(group, to);
            }
        });
        for (int32_t h : holes_) corners_.Free(h);
    }

    // The records of the group ranked `rank`, made by write(sink): to the
    // sink when every group ranked before it is written, else held back.
    template <typename Write>
    void Deliver(int64_t rank, Write&& write) {
        if (rank == base_ && !holding_) {
            write(sink_);
            slots_.pop_front();
            ++base_;
            WriteHeld();
            return;
        }
        const size_t begin = held_.size();
        HoldingSink holding(held_, heldPoints_);
        write(holding);
        SlotOf(rank) = Slot{Slot::kDone, begin, held_.size()};
        heldCount_ += held_.size() - begin;
    }

    // A group over the limit found only at its end (by what its holes' cuts
    // add): its cells drawn from its outlines into the mask, as a group that
    // goes over on the way is, and the mask tracer writes it.
    void WriteByMask(const Group& group, GeometrySink& to) {
        anyOver_ = true;
        EnsureMask();
        edges_.clear();
        auto take = [this](const GridPoint* p, int32_t n) {
            for (int32_t i = 0; i < n; ++i) {
                const GridPoint a = p[i];
                const GridPoint b = p[i + 1 < n ? i + 1 : 0];
                if (a.x == b.x) edges_.push_back({a.x, a.y, b.y});
            }
        };
        take(outline_.data(), static_cast<int32_t>(outline_.size()));
        for (int32_t hole : holes_)
            take(holePoints_.data() + corners_[hole].offset, corners_[hole].count);
        DrawEdges();
        TraceOutlineGroup(mask_, width_, height_, limit_, group.firstX, group.firstRow, to);
    }

    // Writes the slots at the front that are done.
    void WriteHeld() {
        if (holding_) return;
        while (!slots_.empty() && slots_.front().state != Slot::kOpen) {
            const Slot slot = slots_.front();
            slots_.pop_front();
            ++base_;
            if (slot.state != Slot::kDone) continue;
            for (size_t r = slot.begin; r < slot.end; ++r) {
                const HeldRecord& record = held_[r];
                const GridPoint* p = heldPoints_.data() + record.offset;
                if (record.box)
                    sink_.WriteBox(p[0].x, p[0].y, p[1].x, p[1].y);
                else
                    sink_.WritePolygon(p, record.count);
            }
            heldCount_ -= slot.end - slot.begin;
        }
        if (heldCount_ == 0) {
            held_.clear();
            heldPoints_.clear();
        } else if (held_.size() > 4096 && held_.size() > 2 * heldCount_) {
            CompactHeld();
        }
    }

    // Drops the records already written from the held-back store.
    void CompactHeld() {
        std::vector<HeldRecord> records;
        std::vector<GridPoint> points;
        records.reserve(heldCount_);
        for (Slot& slot : slots_) {
            if (slot.state != Slot::kDone) continue;
            const size_t begin = records.size();
            for (size_t r = slot.begin; r < slot.end; ++r) {
                HeldRecord record = held_[r];
                const auto from = heldPoints_.begin() + static_cast<ptrdiff_t>(record.offset);
                record.offset = points.size();
                points.insert(points.end(), from, from + record.count);
                records.push_back(record);
            }
            slot.begin = begin;
            slot.end = records.size();
        }
        held_.swap(records);
        heldPoints_.swap(points);
    }

    uint8_t* mask_;
    ZeroedBytes ownMask_;
    int32_t maskLow_ = INT32_MAX;  // the mask rows written, when any
    int32_t maskHigh_ = INT32_MIN;
    bool holding_ = false;
    int32_t width_;
    int32_t height_;
    int32_t limit_;
    GeometrySink& sink_;
    int32_t nextRow_;
    int32_t line_ = 0;

    // The rows: run ends (start, end, start, ...), the chain at each end and
    // the group of each run.
    std::vector<int32_t> up_, lo_;
    std::vector<int32_t> upH_, loH_;
    std::vector<int32_t> upG_, loG_;
    std::vector<uint8_t> loNew_;  // the run starts a group

    // Per column line: (row << 1) | vertex, the top of the stretch of rows
    // the line runs inside (see NoteColumns).
    std::vector<int32_t> colTop_;
    std::vector<int32_t> markRow_;
    std::vector<int32_t> marked_;

    VertexPool vertices_;
    Pool<Chain> chains_;
    Pool<Corner> corners_;
    Pool<Group> groups_;
    std::vector<int32_t> deadGroups_;
    int64_t nextRank_ = 0;

    std::deque<Slot> slots_;  // from rank base_ on
    int64_t base_ = 0;
    std::vector<HeldRecord> held_;
    std::vector<GridPoint> heldPoints_;
    size_t heldCount_ = 0;

    std::vector<GridPoint> outline_;
    std::vector<int32_t> holes_;
    std::vector<GridPoint> holePoints_;
    outline::KeyholeWriter keyholes_;

    // Groups over the limit.
    int32_t overGroups_ = 0;
    bool anyOver_ = false;
    std::vector<uint8_t> upOver_, lowOver_;
    std::vector<Edge> edges_;
    std::vector<int32_t> doneChains_;
    int32_t chainStamp_ = 0;
    std::vector<uint64_t> crossings_;
};

OutlineStream::OutlineStream(int32_t width, int32_t height, int32_t maxVertices, GeometrySink& sink,
                             uint8_t* mask)
    : impl_(std::make_unique<Impl>(width, height, maxVertices, sink, mask)) {}

OutlineStream::~OutlineStream() { impl_->ClearMask(); }

void OutlineStream::Hold() { impl_->holding_ = true; }

void OutlineStream::Release() { impl_->Release(); }

bool OutlineStream::AnyGroupOver() const { return impl_->anyOver_; }

int64_t OutlineStream::GroupsBegun() const { return impl_->nextRank_; }

size_t OutlineStream::HeldBytes() const {
    return impl_->held_.size() * sizeof(HeldRecord) + impl_->heldPoints_.size() * sizeof(GridPoint);
}

size_t OutlineStream::WaitingBytes() const {
    size_t bytes = 0;
    bool waiting = false;
    for (const Slot& slot : impl_->slots_) {
        waiting = waiting || slot.state == Slot::kOpen;
        if (!waiting || slot.state != Slot::kDone) continue;
        for (size_t r = slot.begin; r < slot.end; ++r)
            bytes +=
                sizeof(HeldRecord) + static_cast<size_t>(impl_->held_[r].count) * sizeof(GridPoint);
    }
    return bytes;
}

void OutlineStream::AddRow(const RowRun* runs, int32_t count) { impl_->AddRow(runs, count); }

void OutlineStream::Finish() { impl_->Finish(); }

void TraceOutlinesStreamed(const uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                           GeometrySink& sink, const RowDone& rowDone) {
    if (width <= 0 || height <= 0) return;
    OutlineStream stream(width, height, maxVertices, sink);
    std::vector<RowRun> runs;
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
        runs.clear();
        for (int32_t x = 0; x < width;) {
            if (!(row[x] & 1)) {
                ++x;
                continue;
            }
            const int32_t s = x;
            while (x < width && (row[x] & 1)) ++x;
            runs.push_back({s, x});
        }
        stream.AddRow(runs.data(), static_cast<int32_t>(runs.size()));
        if (rowDone) rowDone(y);
    }
    stream.Finish();
}

}  // namespace pixoran
