// The outline tracer. One scan over the mask, top row first, finds the first
// cell of each group; the group is then handled whole before the scan goes on:
//
// 1. Its outer outline is followed once (contour following, the group on the
//    left). This gives the outline's vertices and the tops of the group's
//    "arms": row runs with background above and the outline going down at
//    both ends. Every run of the group is either below another of its runs or
//    such an arm top, so these let a downward sweep find all the group's runs.
// 2. The sweep goes down the group's rows, one row of runs at a time, finding
//    the runs of the next row under the current ones. Background under a run
//    whose edge no outline has passed yet is a new hole: its outline is
//    followed at once (adding its own arm tops) and its cut is found by
//    walking up the column, or left along the row line, from the top-left
//    corner of its first cell.
// 3. The sweep counts, for each connected part of the rows passed, the
//    vertices its polygon would have if it ended at the current line (a
//    vertex is a grid point where the part's cells around it form an L, or
//    two at a corner touch). When adding the next row would take a part over
//    the limit, that part is cut: it ends on the line above the row, and a
//    wall under its runs there parts them from the cells below, which start
//    parts of their own.
// 4. A group that needed no cut is written whole, from the outlines of steps
//    1 and 2, at its end. A part of a cut group is written once it is
//    complete (cut, or with no run in the row below): its outline is followed
//    again, stopping at the walls.
//
// 5. The group's cells are erased from the mask (a scanline fill from its
//    first run), so the scan for first cells finds only groups not yet
//    handled, and the mask is all 0 at the end.
//
// The mask holds one bit per cell and nothing else. What the tracer notes
// about the group in hand lives beside it, emptied for each group: the
// rightward outline edges followed (by their left ends: the background
// under a run starts such an edge, so its first cell tells whether an
// outline passed it), the cells a hole's leftward cut runs under, and the
// cells whose bottom edge is a wall, where their part was cut. Another
// group's cells are never looked at while a group is handled (only cells
// edge-connected to it, or background, are), and the rows above the scan
// are all 0, as every group with cells there has been erased.
#include "pixoran/geometry/outline_tracer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <iterator>
#include <queue>
#include <utility>
#include <vector>

#include "keyhole_writer.h"

namespace pixoran {

namespace {

using outline::KeyholeWriter;

// Directions of travel along pixel edges; a left turn adds 1.
enum Direction : int32_t { kRight = 0, kUp = 1, kLeft = 2, kDown = 3 };

// A row run of cells [s, e) and the union-find node of the part it belongs to.
// first/last: the runs of the row above it touches (below-scan runs only).
struct SweepRun {
    int32_t s;
    int32_t e;
    int32_t node;
    int32_t first;
    int32_t last;
};

// An arm top met while following an outline: cells [s, e) of mask row `row`.
struct ArmTop {
    int32_t row;
    int32_t s;
    int32_t e;
    int32_t next;
};

// A part of the rows swept: a union-find node. `vertices` counts the
// vertices on the grid lines the sweep has passed, `cutVertices` what the cuts
// of its holes add.
struct Node {
    int32_t parent;
    int32_t vertices;
    int32_t cutVertices;
    int32_t stamp;
    int32_t local;
    int32_t firstHole;  // the holes of the part (roots only), a list through Hole::next
    int32_t lastHole;
    int32_t candidate;  // its first run in raster order, an index into candidates_
    bool written;
};

// The walls of one grid line: walls_[offset .. offset + count - 1].
struct WallLine {
    int32_t offset = 0;
    int32_t count = 0;
};

struct Hole {
    int32_t node;       // part it was found in; -1 when it cannot be one of its holes
    int32_t bottomRow;  // lowest mask row of the hole's cells
    GridPoint corner;   // top-left corner of its first cell, where its outline starts
    GridPoint meet;     // the cut's other end, on the outline it joins
    bool across;        // the cut runs left along the corner's line (else up its column)
    int32_t cost;       // vertices the cut adds: 0 where it meets a vertex, else 2
    int32_t offset;     // its vertices in holeVertices_, when kept
    int32_t count;
    bool kept;
    bool closed;   // the sweep has passed its lowest cells
    int32_t next;  // next hole of the same part
};

class OutlineTracer {
  public:
    OutlineTracer(BitMask& mask, int32_t limit, GeometrySink& sink)
        : words_(mask.Words()),
          pitch_(static_cast<ptrdiff_t>(mask.Pitch())),
          width_(mask.Width()),
          height_(mask.Height()),
          limit_(std::max(limit, kMinOutlineVertices)),
          sink_(sink),
          armHead_(static_cast<size_t>(mask.Height()), -1),
          edges_(static_cast<size_t>(mask.Height()) + 1),
          cutHead_(static_cast<size_t>(mask.Height()), -1),
          wallLines_(static_cast<size_t>(mask.Height())) {}

    // rowHasCells (may be null): 0 for a row that is all 0 at the start. Such
    // a row holds no first cell, so it is not scanned.
    void Scan(const RowDone& rowDone, const uint8_t* rowHasCells) {
        for (int32_t y = height_ - 1; y >= 0; --y) {
            if (rowHasCells == nullptr || rowHasCells[y] != 0) {
                // Every set cell is a group not yet handled (the handled ones
                // are erased), and the scan resumes at a clear cell, the end
                // of the run before: the next set cell starts a run, and its
                // group's first cell is that run's first.
                const uint64_t* row = Row(y);
                for (int32_t x = bits::NextSet(row, 0, width_); x < width_;) {
                    const int32_t end = bits::NextClear(row, x + 1, width_);
                    HandleGroup(x, end, y);
                    x = bits::NextSet(row, end, width_);
                }
            }
            if (rowDone) rowDone(y);
        }
    }

  private:
    bool Feature(int32_t x, int32_t y) const {
        // One unsigned comparison per axis covers both ends.
        return static_cast<uint32_t>(x) < static_cast<uint32_t>(width_) &&
               static_cast<uint32_t>(y) < static_cast<uint32_t>(height_) &&
               bits::Test(words_, static_cast<size_t>(y) * static_cast<size_t>(pitch_) +
                                      static_cast<size_t>(x));
    }
    uint64_t* Row(int32_t y) { return words_ + static_cast<size_t>(y) * (pitch_ / 64); }

    // Clears the cells [s, e) of `row`; most runs lie in one word.
    static void ClearCells(uint64_t* row, int32_t s, int32_t e) {
        const auto w = static_cast<size_t>(s) / 64;
        if (static_cast<size_t>(e - 1) / 64 == w) {
            const uint64_t ones = ~uint64_t{0} >> (s % 64);
            const uint64_t past = (e % 64 == 0) ? 0 : ~uint64_t{0} >> (e % 64);
            row[w] &= ~(ones & ~past);
            return;
        }
        bits::ClearRange(row, static_cast<size_t>(s), static_cast<size_t>(e - s));
    }

    // A walk up or down a side touches a new mask row with each step, a
    // stride apart: too far for the processor to see coming, so the walk
    // asks for the row a few steps ahead itself. The index may fall outside
    // the mask (a prefetch never faults), hence the integer arithmetic.
    static constexpr ptrdiff_t kPrefetchRows = 4;
    static void Prefetch(const uint64_t* words, ptrdiff_t index) {
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(words) +
                                                         static_cast<uintptr_t>((index >> 6) * 8)));
    }

    struct TraceResult {
        int32_t vertices;
        int32_t lowestY;
    };

    // Follows the outline through `start`, leaving it in direction `dir` with
    // the feature cells on the left. Appends the first `keep` vertices to
    // `out` (all of them when the outline has no more). With Marks (a whole
    // group's outlines), notes the arm tops and the rightward edges passed
    // (by their left ends); without (a piece of a cut group), stops at the
    // walls: a cell whose bottom edge is a wall is not joined to the cell
    // below it. The walk keeps the mask index of the cell above and right of
    // its point.
    template <bool Marks>
    TraceResult Follow(GridPoint start, int32_t dir, std::vector<GridPoint>& out, int32_t keep) {
        const int32_t width = width_;
        const int32_t height = height_;
        const ptrdiff_t stride = pitch_;
        int32_t x = start.x;
        int32_t y = start.y;
        // Index of cell (x, y) in the mask; the point may lie on the
        // picture's right or top edge, so the cell is read only inside.
        ptrdiff_t at = static_cast<ptrdiff_t>(y) * stride + x;
        const uint64_t* const words = words_;
        // Cell (x + dx, y + dy), at index at + offset: a feature?
        auto feature = [&](ptrdiff_t offset, int32_t dx, int32_t dy) {
            return static_cast<uint32_t>(x + dx) < static_cast<uint32_t>(width) &&
                   static_cast<uint32_t>(y + dy) < static_cast<uint32_t>(height) &&
                   bits::Test(words, static_cast<size_t>(at + offset));
        };
        // Only asked of a feature cell next to one of the outline's cells: is
        // cell (x + dx, y) cut off from the cell below it?
        auto walled = [&](int32_t dx) {
            if constexpr (Marks)
                return false;
            else
                return Walled(x + dx, y);
        };
        int32_t d = dir;
        int32_t count = 1;
        int32_t lowest = y;
        GridPoint* buf = followBuffer_.data();
        auto cap = static_cast<int32_t>(followBuffer_.size());
        buf[0] = start;
        bool leftFromUp = false;  // the current leftward edge began with a turn from up
        int32_t leftStart = 0;
        for (;;) {
            // Straight on along one direction to the next turn, each
            // direction in a loop of its own: long edges run without a
            // dispatch per step, and each turn has a branch of its own to
            // predict. The two cells ahead, on the left and on the right of
            // travel: background ahead-left turns left around the cell behind
            // (also when the cell ahead-right is a feature: cells touching
            // only at a corner stay apart); both ahead turn right.
            int32_t next;
            switch (d) {
                case kRight:
                    if constexpr (Marks)
                        if (noteEdges_) NoteEdge(x, y);
                    for (;;) {
                        ++x;
                        ++at;
                        if (!feature(0, 0, 0)) {
                            next = kUp;
                            break;
                        }
                        if (feature(-stride, 0, -1) && !walled(0)) {
                            next = kDown;
                            break;
                        }
                    }
                    break;
                case kUp:
                    for (;;) {
                        ++y;
                        at += stride;
                        Prefetch(words, at + kPrefetchRows * stride);
                        if (!feature(-1, -1, 0) || walled(-1)) {
                            next = kLeft;
                            break;
                        }
                        if (feature(0, 0, 0)) {
                            next = kRight;
                            break;
                        }
                    }
                    break;
                case kLeft:
                    for (;;) {
                        --x;
                        --at;
                        if (!feature(-stride - 1, -1, -1)) {
                            next = kDown;
                            break;
                        }
                        if (feature(-1, -1, 0) && !walled(-1)) {
                            next = kUp;
                            break;
                        }
                    }
                    break;
                default:
                    for (;;) {
                        --y;
                        at -= stride;
                        Prefetch(words, at - kPrefetchRows * stride);
                        if (!feature(-stride, 0, -1) || walled(0)) {
                            next = kRight;
                            break;
                        }
                        if (feature(-stride - 1, -1, -1)) {
                            next = kLeft;
                            break;
                        }
                    }
                    break;
            }
            if constexpr (Marks) {
                if (d == kLeft && next == kDown && leftFromUp) AddArmTop(y - 1, x, leftStart);
                if (next == kLeft) {
                    leftFromUp = d == kUp;
                    leftStart = x;
                }
            }
            d = next;
            if (x == start.x && y == start.y) break;
            lowest = std::min(lowest, y);
            if (count < keep) {
                if (count == cap) {
                    followBuffer_.resize(static_cast<size_t>(std::min(keep, 2 * cap)));
                    buf = followBuffer_.data();
                    cap = static_cast<int32_t>(followBuffer_.size());
                }
                buf[count] = GridPoint{x, y};
            }
            ++count;
        }
        assert(d == dir);
        out.insert(out.end(), buf, buf + std::min(count, keep));
        return {count, lowest};
    }

    void AddArmTop(int32_t row, int32_t s, int32_t e) {
        armTops_.push_back(ArmTop{row, s, e, armHead_[static_cast<size_t>(row)]});
        armHead_[static_cast<size_t>(row)] = static_cast<int32_t>(armTops_.size() - 1);
    }

    int32_t Find(int32_t node) {
        int32_t root = node;
        while (nodes_[static_cast<size_t>(root)].parent != root)
            root = nodes_[static_cast<size_t>(root)].parent;
        while (nodes_[static_cast<size_t>(node)].parent != root) {
            const int32_t next = nodes_[static_cast<size_t>(node)].parent;
            nodes_[static_cast<size_t>(node)].parent = root;
            node = next;
        }
        return root;
    }

    // A part that starts with the run of row `row` from column x.
    int32_t NewNode(int32_t vertices, int32_t row, int32_t x) {
        const auto id = static_cast<int32_t>(nodes_.size());
        const auto candidate = static_cast<int32_t>(candidates_.size());
        candidates_.push_back({row, x, id});
        nodes_.push_back(Node{id, vertices, 0, 0, 0, -1, -1, candidate, false});
        return id;
    }

    Node& At(int32_t node) { return nodes_[static_cast<size_t>(node)]; }

    // The group whose first cell is (firstX, firstY); its first run ends
    // before column firstEnd.
    [[gnu::noinline]] void HandleGroup(int32_t firstX, int32_t firstEnd, int32_t firstY) {
        // A group that is one run (nothing of it can lie above its first
        // row, and nothing lies below the run) is a box: the common case in
        // fine detail and noise, handled without the sweep. The scan passes
        // over the run itself, so it is not erased.
        if (firstY == 0 || bits::NextSet(Row(firstY - 1), firstX, firstEnd) == firstEnd) {
            sink_.WriteBox(firstX, firstY + 1, firstEnd, firstY);
            return;
        }
        TraceGroup(firstX, firstY);
        ForgetMarks();
        Erase(firstX, firstEnd, firstY);
    }

    // The marks of the group in hand, per grid line (see the top of this
    // file). A line's rightward edges are sorted when the sweep reaches it;
    // the edges a hole found there adds lie right of the stretch that found
    // it, so only what is still ahead needs sorting again.
    void NoteEdge(int32_t x, int32_t line) {
        std::vector<int32_t>& edges = edges_[static_cast<size_t>(line)];
        if (edges.empty()) edgeLines_.push_back(line);
        edges.push_back(x);
    }
    void BeginEdgeLine(int32_t line) {
        std::vector<int32_t>& edges = edges_[static_cast<size_t>(line)];
        if (!std::is_sorted(edges.begin(), edges.end())) std::sort(edges.begin(), edges.end());
        edgeCursor_ = 0;
        edgeSorted_ = edges.size();
    }
    // Whether the line (the one BeginEdgeLine named) has a rightward edge
    // starting at x; x grows from call to call.
    bool EdgeAt(int32_t x, int32_t line) {
        std::vector<int32_t>& edges = edges_[static_cast<size_t>(line)];
        if (edges.size() != edgeSorted_) {
            const auto ahead = edges.begin() + static_cast<ptrdiff_t>(edgeCursor_);
            const auto added = edges.begin() + static_cast<ptrdiff_t>(edgeSorted_);
            std::sort(added, edges.end());
            std::inplace_merge(ahead, added, edges.end());
            edgeSorted_ = edges.size();
        }
        while (edgeCursor_ < edges.size() && edges[edgeCursor_] < x) ++edgeCursor_;
        return edgeCursor_ < edges.size() && edges[edgeCursor_] == x;
    }

    void AddCut(int32_t left, int32_t right, int32_t row) {
        int32_t& head = cutHead_[static_cast<size_t>(row)];
        if (head < 0) cutRows_.push_back(row);
        cuts_.push_back({row, left, right, head});
        head = static_cast<int32_t>(cuts_.size() - 1);
    }
    // A leftward cut runs under cell (x, row).
    bool CutUnder(int32_t x, int32_t row) const {
        for (int32_t c = cutHead_[static_cast<size_t>(row)]; c >= 0;) {
            const ArmTop& cut = cuts_[static_cast<size_t>(c)];
            if (cut.s <= x && x < cut.e) return true;
            c = cut.next;
        }
        return false;
    }

    // The walls of one line come at once, left to right (the cut runs).
    void AddWall(int32_t s, int32_t e, int32_t row) {
        WallLine& line = wallLines_[static_cast<size_t>(row)];
        if (line.count == 0) {
            line.offset = static_cast<int32_t>(walls_.size());
            wallRows_.push_back(row);
        }
        walls_.push_back({s, e});
        ++line.count;
    }
    // Cell (x, row) is cut off from the cell below it. Most rows have no
    // walls, and the walks ask at every step.
    bool Walled(int32_t x, int32_t row) const {
        const WallLine line = wallLines_[static_cast<size_t>(row)];
        return line.count != 0 && WalledIn(line, x);
    }
    [[gnu::noinline]] bool WalledIn(WallLine line, int32_t x) const {
        const RowRun* first = walls_.data() + line.offset;
        const RowRun* last = first + line.count;
        const RowRun* after = std::upper_bound(
            first, last, x, [](int32_t v, const RowRun& w) { return v < w.start; });
        return after != first && x < after[-1].end;
    }

    void ForgetMarks() {
        for (const int32_t line : edgeLines_) edges_[static_cast<size_t>(line)].clear();
        edgeLines_.clear();
        for (const int32_t row : cutRows_) cutHead_[static_cast<size_t>(row)] = -1;
        cutRows_.clear();
        cuts_.clear();
        for (const int32_t row : wallRows_) wallLines_[static_cast<size_t>(row)] = {};
        wallRows_.clear();
        walls_.clear();
    }

    // The runs the last sweep found, for Erase, up to kSweptRuns of them.
    void NoteSwept(int32_t y) {
        if (swept_.size() + lower_.size() > kSweptRuns) {
            sweptAll_ = false;
            return;
        }
        for (const SweepRun& run : lower_) swept_.push_back({y, run.s, run.e, 0});
    }

    // 5. Erases the group whose first run is [firstX, firstEnd) of row
    // firstY: the runs its sweep found where it kept them all (most groups),
    // else a scanline fill, each run cleared as it is found, so that none is
    // found twice.
    void Erase(int32_t firstX, int32_t firstEnd, int32_t firstY) {
        if (sweptAll_) {
            for (const ArmTop& run : swept_) ClearCells(Row(run.row), run.s, run.e);
            return;
        }
        sweptAll_ = true;
        fill_.clear();
        ClearCells(Row(firstY), firstX, firstEnd);
        fill_.push_back({firstY, firstX, firstEnd, 0});
        while (!fill_.empty()) {
            const ArmTop run = fill_.back();
            fill_.pop_back();
            for (const int32_t y : {run.row - 1, run.row + 1}) {
                if (y < 0 || y >= height_) continue;
                uint64_t* row = Row(y);
                // The runs of row y that share a column with the run.
                for (int32_t x = bits::NextSet(row, run.s, run.e); x < run.e;) {
                    const int32_t s = bits::RunStart(row, x);
                    const int32_t e = bits::NextClear(row, x + 1, width_);
                    ClearCells(row, s, e);
                    fill_.push_back({y, s, e, 0});
                    x = e < run.e ? bits::NextSet(row, e, run.e) : run.e;
                }
            }
        }
    }

    // 1-4 for a group of more than one run.
    void TraceGroup(int32_t firstX, int32_t firstY) {
        holeCells_.clear();
        // First without counting: while the outer outline and the holes found
        // so far, each with the dearest cut, keep within the limit, the group
        // is written whole. Only a group that may not fit is swept again with
        // the counts that place the cuts.
        if (FollowOuter(firstX, firstY)) {
            if (SweepWhole(firstY)) return;
            // Forget the arm tops noted so far (the outer outline notes them
            // again); the holes found are found again at the same cells. An
            // outer outline over the limit left no sweep to undo: its arm
            // tops and points stand as following it again would give them.
            for (const ArmTop& top : armTops_) armHead_[static_cast<size_t>(top.row)] = -1;
            noteEdges_ = false;  // its edges are noted already
            FollowOuter(firstX, firstY);
            noteEdges_ = true;
        }
        counting_ = true;
        holeCell_ = 0;
        nodes_.clear();
        candidates_.clear();
        upper_.clear();
        closing_ = {};
        cut_ = false;
        compactNodes_ = kCompactNodes;
        compactVertices_ = kCompactVertices;

        // 2-4. The sweep, cutting the parts that would go over the limit.
        swept_.clear();
        for (int32_t y = firstY;; --y) {
            lower_.clear();
            newHoles_.clear();
            if (y >= 0) {
                FindLowerRuns(y);
                NoteSwept(y);
            }
            if (lower_.empty()) {
                for (int32_t h : newHoles_) holes_[static_cast<size_t>(h)].node = -1;
                // Every part ends on this line: two vertices under each run.
                for (const SweepRun& run : upper_) At(Find(run.node)).vertices += 2;
                WriteParts();
                break;
            }
            AddLowerRow(y);
            std::swap(upper_, lower_);
            if (cut_) CompactIfWorthwhile();
        }
    }

    // 1. The outer outline, from the top-left corner of the first cell down;
    // true when it keeps within the limit.
    bool FollowOuter(int32_t firstX, int32_t firstY) {
        armTops_.clear();
        holes_.clear();
        holeVertices_.clear();
        outer_.clear();
        const TraceResult outer =
            Follow<true>(GridPoint{firstX, firstY + 1}, kDown, outer_, limit_);
        outerKept_ = outer.vertices <= limit_;
        bound_ = outer.vertices;
        return outerKept_;
    }

    // The sweep of a group that fits as far as is known: finds the runs and
    // the holes, adding to bound_ each hole's vertices and two for its cut.
    // Returns false, as soon as bound_ passes the limit, with the rows above
    // marked handled and the holes' cells in holeCells_; else writes the group.
    bool SweepWhole(int32_t firstY) {
        counting_ = false;
        upper_.clear();
        swept_.clear();
        for (int32_t y = firstY; y >= 0; --y) {
            lower_.clear();
            FindLowerRuns(y);
            NoteSwept(y);
            if (bound_ > limit_) return false;
            if (lower_.empty()) break;
            std::swap(upper_, lower_);
        }
        // The cuts, chosen in the order the holes were found, as the
        // counting sweep would.
        int32_t first = -1;
        for (auto h = static_cast<int32_t>(holes_.size()) - 1; h >= 0; --h) {
            Hole& hole = holes_[static_cast<size_t>(h)];
            hole.next = first;
            first = h;
        }
        for (Hole& hole : holes_) ChooseCut(hole);
        WritePart(outer_, first);
        return true;
    }

    // The runs of row y: those under the runs of row y + 1 (upper_), found in
    // the mask, and the arm tops noted for row y. Background under a run that
    // no outline has passed is a new hole.
    void FindLowerRuns(int32_t y) {
        const uint64_t* const below = Row(y);
        BeginEdgeLine(y + 1);
        const int32_t width = width_;
        const SweepRun* const upper = upper_.data();
        const auto count = static_cast<int32_t>(upper_.size());
        int32_t lastEnd = -1;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t s = upper[i].s;
            const int32_t e = upper[i].e;
            if (lastEnd > s) lower_.back().last = i;
            int32_t x = std::max(s, lastEnd);
            while (x < e) {
                // A stretch of background under the run: its cells' top edges
                // lie on one straight outline edge, which an outline passes
                // whole or not at all, so its first cell speaks for it: the
                // edge starts there (the cell before it is a feature, or the
                // run above starts there).
                if (!bits::Test(below, static_cast<size_t>(x))) {
                    if (!EdgeAt(x, y + 1)) {
                        FindHole(x, y, i);
                    } else if (Refound(x, y)) {
                        noteEdges_ = false;  // its edges are noted already
                        FindHole(x, y, i);
                        noteEdges_ = true;
                    }
                    x = bits::NextSet(below, x + 1, e);
                    if (x == e) break;
                }
                const int32_t rs = x == s ? bits::RunStart(below, x) : x;
                const int32_t re = bits::NextClear(below, x + 1, width);
                lower_.push_back({rs, re, -1, i, i});
                lastEnd = re;
                x = re;
            }
        }
        // Arm tops lie beside, never under, the runs above: merge by start.
        int32_t head = armHead_[static_cast<size_t>(y)];
        if (head < 0) return;
        armHead_[static_cast<size_t>(y)] = -1;
        tops_.clear();
        for (; head >= 0; head = armTops_[static_cast<size_t>(head)].next) {
            const ArmTop& top = armTops_[static_cast<size_t>(head)];
            tops_.push_back({top.s, top.e, -1, -1, -1});
        }
        auto byStart = [](const SweepRun& a, const SweepRun& b) { return a.s < b.s; };
        std::sort(tops_.begin(), tops_.end(), byStart);
        if (lower_.empty()) {
            lower_.swap(tops_);
            return;
        }
        merged_.clear();
        std::merge(lower_.begin(), lower_.end(), tops_.begin(), tops_.end(),
                   std::back_inserter(merged_), byStart);
        lower_.swap(merged_);
    }

    // A hole whose first cell is (x, y), under upper run `upperRun`.
    void FindHole(int32_t x, int32_t y, int32_t upperRun) {
        Hole hole{};
        hole.node = upperRun;  // made a part's node once the row is taken in
        hole.corner = GridPoint{x, y + 1};
        hole.offset = static_cast<int32_t>(holeVertices_.size());
        const TraceResult trace = Follow<true>(hole.corner, kRight, holeVertices_, limit_);
        hole.count = trace.vertices;
        hole.kept = trace.vertices <= limit_;
        hole.bottomRow = trace.lowestY;
        if (!hole.kept) holeVertices_.resize(static_cast<size_t>(hole.offset));
        hole.next = -1;
        if (!counting_) {
            bound_ += trace.vertices + 2;
            holeCells_.push_back(GridPoint{x, y});
            holes_.push_back(hole);
            return;
        }
        ChooseCut(hole);
        // Its outline is closed once the row under its lowest cells is in.
        closing_.push({hole.bottomRow - 1, static_cast<int32_t>(holes_.size())});
        newHoles_.push_back(static_cast<int32_t>(holes_.size()));
        holes_.push_back(hole);
    }

    // A hole's cut starts at the top-left corner Q of its first cell, where
    // the hole's outline turns from its left side (going up) to its top
    // (going right), and runs through cells of the group on both sides, up the
    // column line or left along the row line, to the first outline it meets.
    // Continuing the hole's side, it costs Q no second vertex. Where it meets
    // an outline at a vertex whose other edge continues the cut, that vertex
    // is not repeated either; in the middle of an edge the meeting point comes
    // twice. The upward cut is taken when it is no dearer; it is refused where
    // it would touch a leftward cut of an earlier hole (marked in the mask),
    // and a leftward cut is never crossed by an upward one of an earlier hole
    // (those lie above their own corners, never below a later hole's line).
    void ChooseCut(Hole& hole) {
        const GridPoint q = hole.corner;
        // Cell (x, t) of the group, joined to the cell below it (not above a
        // wall, where an earlier part of the group was cut off).
        auto joined = [this](int32_t x, int32_t t) { return Feature(x, t) && !Walled(x, t); };
        // A leftward cut of an earlier hole runs under cell (q.x - 1, t) or
        // (q.x, t).
        auto cutUnder = [this, q](int32_t t) { return CutUnder(q.x - 1, t) || CutUnder(q.x, t); };
        // Up: rows q.y, q.y + 1, ... while both cells beside the column line
        // are the group's and joined to the piece.
        int32_t top = q.y;
        bool upFree = true;
        while (joined(q.x - 1, top) && joined(q.x, top)) {
            if (cutUnder(top)) {
                upFree = false;
                break;
            }
            ++top;
        }
        const bool upMeetsVertex = joined(q.x - 1, top) != joined(q.x, top);
        if (upFree && upMeetsVertex && cutUnder(top)) upFree = false;
        if (upFree && upMeetsVertex) {
            hole.across = false;
            hole.meet = GridPoint{q.x, top};
            hole.cost = 0;
            return;
        }
        // Left: columns q.x - 1, q.x - 2, ... while the cells above and below
        // the row line are the group's.
        int32_t left = q.x;
        while (Feature(left - 1, q.y) && Feature(left - 1, q.y - 1)) --left;
        const bool leftMeetsVertex = Feature(left - 1, q.y) != Feature(left - 1, q.y - 1);
        if (upFree && !leftMeetsVertex) {
            hole.across = false;
            hole.meet = GridPoint{q.x, top};
            hole.cost = 2;
            return;
        }
        hole.across = true;
        hole.meet = GridPoint{left, q.y};
        hole.cost = leftMeetsVertex ? 0 : 2;
        if (left < q.x) AddCut(left, q.x, q.y);
    }

    static int32_t CutVertices(const Hole& hole) { return hole.cost; }

    // In the counting sweep: a hole the first sweep found (its outline is
    // already marked) starts at cell (x, y). Both sweeps meet the cells under
    // the runs in the same order.
    bool Refound(int32_t x, int32_t y) {
        if (!counting_ || holeCell_ >= holeCells_.size() ||
            !(holeCells_[holeCell_] == GridPoint{x, y}))
            return false;
        ++holeCell_;
        return true;
    }

    // Takes row y (lower_) into the sweep. A part that it would take over the
    // limit is cut first: it ends on the line above row y.
    void AddLowerRow(int32_t y) {
        // Parts touching the line, numbered locally.
        ++stamp_;
        local_.clear();
        localRoot_.clear();
        upperLocal_.resize(upper_.size());
        for (size_t i = 0; i < upper_.size(); ++i) {
            const int32_t root = Find(upper_[i].node);
            Node& node = At(root);
            if (node.stamp != stamp_) {
                node.stamp = stamp_;
                node.local = static_cast<int32_t>(local_.size());
                local_.push_back(node.local);
                localRoot_.push_back(root);
            }
            upperLocal_[i] = node.local;
        }
        auto localFind = [&](int32_t a) {
            while (local_[static_cast<size_t>(a)] != a)
                a = local_[static_cast<size_t>(a)] =
                    local_[static_cast<size_t>(local_[static_cast<size_t>(a)])];
            return a;
        };
        lowerLocal_.resize(lower_.size());
        for (size_t j = 0; j < lower_.size(); ++j) {
            const SweepRun& run = lower_[j];
            if (run.first < 0) {
                lowerLocal_[j] = static_cast<int32_t>(local_.size());
                local_.push_back(lowerLocal_[j]);
                localRoot_.push_back(-1);
                continue;
            }
            int32_t a = localFind(upperLocal_[static_cast<size_t>(run.first)]);
            for (int32_t i = run.first + 1; i <= run.last; ++i) {
                const int32_t b = localFind(upperLocal_[static_cast<size_t>(i)]);
                if (a != b) local_[static_cast<size_t>(b)] = a;
            }
            lowerLocal_[j] = a;
        }
        for (size_t j = 0; j < lower_.size(); ++j) lowerLocal_[j] = localFind(lowerLocal_[j]);

        // Vertices on the line between row y + 1 and row y, per local part.
        const size_t parts = local_.size();
        total_.assign(parts, 0);
        lineVertices_.assign(parts, 0);
        CountLine(lineVertices_);
        for (size_t p = 0; p < parts; ++p) {
            const int32_t r = localFind(static_cast<int32_t>(p));
            total_[static_cast<size_t>(r)] += lineVertices_[p];
            if (localRoot_[p] >= 0) {
                const Node& node = At(localRoot_[p]);
                total_[static_cast<size_t>(r)] += node.vertices + node.cutVertices;
            }
        }
        // Holes whose outlines this row closes add their cuts.
        closed_.clear();
        while (!closing_.empty() && closing_.top().first == y) {
            const int32_t h = closing_.top().second;
            closing_.pop();
            const Hole& hole = holes_[static_cast<size_t>(h)];
            if (hole.node < 0) continue;
            const Node& node = At(Find(hole.node));
            assert(node.stamp == stamp_);
            closed_.push_back(h);
            total_[static_cast<size_t>(localFind(node.local))] += CutVertices(hole);
        }
        // A part that goes on below would be closed by two vertices per run.
        bool fits = true;
        for (size_t j = 0; j < lower_.size(); ++j)
            if ((total_[static_cast<size_t>(lowerLocal_[j])] += 2) > limit_) fits = false;
        if (!fits) CutParts(y, localFind);

        // Take the row in: join the parts, add the line's vertices.
        for (size_t p = 0; p < parts; ++p) {
            if (localRoot_[p] < 0) continue;
            const int32_t r = localFind(static_cast<int32_t>(p));
            if (!fits && total_[static_cast<size_t>(r)] > limit_) continue;  // cut
            if (localRoot_[static_cast<size_t>(r)] < 0) continue;  // only arm tops are alone
            const int32_t into = localRoot_[static_cast<size_t>(r)];
            if (localRoot_[p] != into) {
                Node& from = At(localRoot_[p]);
                Node& to = At(into);
                to.vertices += from.vertices;
                to.cutVertices += from.cutVertices;
                to.candidate = std::min(to.candidate, from.candidate);
                if (from.firstHole >= 0) AppendHoles(to, from.firstHole, from.lastHole);
                from.parent = into;
            }
        }
        // localRoot_ of a group's representative is a node (parts made only
        // of an arm top get one now).
        // The runs under a cut start parts of their own, with two vertices on
        // the line each.
        for (size_t j = 0; j < lower_.size(); ++j) {
            const size_t r = static_cast<size_t>(lowerLocal_[j]);
            if (!fits && total_[r] > limit_) {
                lower_[j].node = NewNode(2, y, lower_[j].s);
                continue;
            }
            if (localRoot_[r] < 0) localRoot_[r] = NewNode(0, y, lower_[j].s);
            lower_[j].node = localRoot_[r];
        }
        for (size_t p = 0; p < parts; ++p) {
            const auto r = static_cast<size_t>(localFind(static_cast<int32_t>(p)));
            if (fits || total_[r] <= limit_) At(localRoot_[r]).vertices += lineVertices_[p];
        }
        for (int32_t h : newHoles_) {
            Hole& hole = holes_[static_cast<size_t>(h)];
            if (hole.node < 0) continue;
            hole.node = localRoot_[static_cast<size_t>(
                localFind(upperLocal_[static_cast<size_t>(hole.node)]))];
            AppendHoles(At(hole.node), h, h);
        }
        for (int32_t h : closed_) {
            Hole& hole = holes_[static_cast<size_t>(h)];
            if (hole.node < 0) continue;  // its part was cut
            hole.closed = true;
            At(Find(hole.node)).cutVertices += CutVertices(hole);
        }
        // Once the group has been cut, a part with no run in row y is
        // complete (an uncut group is one part to the end): it is written
        // now, so that the sweep holds only the open parts.
        if (!cut_) return;
        continues_.assign(parts, 0);
        for (int32_t r : lowerLocal_) continues_[static_cast<size_t>(r)] = 1;
        pieces_.clear();
        for (size_t p = 0; p < parts; ++p) {
            // Each part once, by its representative; cut parts are written.
            if (continues_[p] || localRoot_[p] < 0 ||
                static_cast<size_t>(localFind(static_cast<int32_t>(p))) != p)
                continue;
            Node& part = At(localRoot_[p]);
            if (part.written) continue;
            part.written = true;
            pieces_.push_back(localRoot_[p]);
        }
        WritePieces();
    }

    // Puts the list of holes first .. last (through Hole::next) at the end of
    // a part's.
    void AppendHoles(Node& part, int32_t first, int32_t last) {
        if (part.firstHole < 0)
            part.firstHole = first;
        else
            holes_[static_cast<size_t>(part.lastHole)].next = first;
        part.lastHole = last;
    }

    // Writes the parts in pieces_ (marked written), in the order of their
    // first runs.
    void WritePieces() {
        auto byCandidate = [this](int32_t a, int32_t b) {
            return At(a).candidate < At(b).candidate;
        };
        std::sort(pieces_.begin(), pieces_.end(), byCandidate);
        for (int32_t part : pieces_) WritePiece(part);
    }

    // Drops what the written parts left behind (their nodes, candidates,
    // holes and hole outlines) and the holes already found again, once that
    // outweighs what the open parts hold: the sweep's memory then follows the
    // open parts, not the whole group. Between rows: upper_ holds the open
    // parts' runs.
    void CompactIfWorthwhile() {
        if (nodes_.size() < compactNodes_ && holeVertices_.size() < compactVertices_) return;
        nodeIndex_.assign(nodes_.size(), -1);
        keptNodes_.clear();
        for (SweepRun& run : upper_) {
            const int32_t root = Find(run.node);
            int32_t& id = nodeIndex_[static_cast<size_t>(root)];
            if (id < 0) {
                id = static_cast<int32_t>(keptNodes_.size());
                keptNodes_.push_back(At(root));
                keptNodes_.back().parent = id;
            }
            run.node = id;
        }
        // The first runs of the open parts, still in raster order.
        candidateOrder_.clear();
        for (size_t id = 0; id < keptNodes_.size(); ++id)
            candidateOrder_.push_back({keptNodes_[id].candidate, static_cast<int32_t>(id)});
        std::sort(candidateOrder_.begin(), candidateOrder_.end());
        keptCandidates_.clear();
        for (const auto& [old, id] : candidateOrder_) {
            const Candidate& candidate = candidates_[static_cast<size_t>(old)];
            keptNodes_[static_cast<size_t>(id)].candidate =
                static_cast<int32_t>(keptCandidates_.size());
            keptCandidates_.push_back({candidate.row, candidate.x, id});
        }
        // Their holes, each list in its order; those still open wait to be
        // closed again.
        keptHoles_.clear();
        keptHoleVertices_.clear();
        closing_ = {};
        for (Node& part : keptNodes_) {
            int32_t first = -1;
            int32_t last = -1;
            for (int32_t h = part.firstHole; h >= 0; h = holes_[static_cast<size_t>(h)].next) {
                Hole hole = holes_[static_cast<size_t>(h)];
                const auto id = static_cast<int32_t>(keptHoles_.size());
                hole.node = part.parent;
                hole.next = -1;
                if (hole.kept) {
                    const auto from = holeVertices_.begin() + hole.offset;
                    hole.offset = static_cast<int32_t>(keptHoleVertices_.size());
                    keptHoleVertices_.insert(keptHoleVertices_.end(), from, from + hole.count);
                }
                if (!hole.closed) closing_.push({hole.bottomRow - 1, id});
                keptHoles_.push_back(hole);
                if (last >= 0)
                    keptHoles_[static_cast<size_t>(last)].next = id;
                else
                    first = id;
                last = id;
            }
            part.firstHole = first;
            part.lastHole = last;
        }
        nodes_.swap(keptNodes_);
        candidates_.swap(keptCandidates_);
        holes_.swap(keptHoles_);
        holeVertices_.swap(keptHoleVertices_);
        holeCells_.erase(holeCells_.begin(),
                         holeCells_.begin() + static_cast<ptrdiff_t>(holeCell_));
        holeCell_ = 0;
        compactNodes_ = std::max(kCompactNodes, 2 * nodes_.size());
        compactVertices_ = std::max(kCompactVertices, 2 * holeVertices_.size());
    }

    // Ends the parts whose totals (total_, by local part) go over the limit on
    // the line above row y: a wall under their runs parts them from the cells
    // below, and they are written. Holes found under them open into the line.
    template <typename LocalFind>
    void CutParts(int32_t y, LocalFind& localFind) {
        cut_ = true;
        pieces_.clear();
        for (size_t i = 0; i < upper_.size(); ++i) {
            if (total_[static_cast<size_t>(localFind(upperLocal_[i]))] <= limit_) continue;
            const SweepRun& run = upper_[i];
            AddWall(run.s, run.e, y + 1);
            const int32_t root = localRoot_[static_cast<size_t>(upperLocal_[i])];
            if (!At(root).written) {
                At(root).written = true;
                pieces_.push_back(root);
            }
        }
        for (int32_t h : newHoles_) {
            Hole& hole = holes_[static_cast<size_t>(h)];
            if (total_[static_cast<size_t>(
                    localFind(upperLocal_[static_cast<size_t>(hole.node)]))] > limit_)
                hole.node = -1;
        }
        WritePieces();
    }

    // Adds the vertices on the line between the runs of upper_ (above) and
    // lower_ (below) to `count`, by local part (not necessarily its
    // representative: the caller sums by representative). Only a run's end
    // can be a vertex: an end of a run of one row where the other row has
    // none is one vertex (one or three of the four cells around the point
    // are the group's); where both rows have ends at one point, the same
    // kind (both starts or both ends) is a straight side and no vertex,
    // different kinds are two cells touching only at that corner, one vertex
    // each. Walks the two rows' ends in step.
    void CountLine(std::vector<int32_t>& count) {
        const SweepRun* const up = upper_.data();
        const SweepRun* const low = lower_.data();
        const size_t nu = 2 * upper_.size();
        const size_t nl = 2 * lower_.size();
        // End p of a row: the start (p even) or the end (p odd) of run p / 2.
        auto at = [](const SweepRun* runs, size_t p) {
            return p % 2 == 0 ? runs[p / 2].s : runs[p / 2].e;
        };
        auto upPart = [&](size_t p) -> int32_t& {
            return count[static_cast<size_t>(upperLocal_[p / 2])];
        };
        auto lowPart = [&](size_t p) -> int32_t& {
            return count[static_cast<size_t>(lowerLocal_[p / 2])];
        };
        size_t pu = 0;
        size_t pl = 0;
        while (pu < nu && pl < nl) {
            const int32_t xu = at(up, pu);
            const int32_t xl = at(low, pl);
            if (xu < xl) {
                ++upPart(pu++);
            } else if (xl < xu) {
                ++lowPart(pl++);
            } else {
                if (pu % 2 != pl % 2) {
                    ++upPart(pu);
                    ++lowPart(pl);
                }
                ++pu;
                ++pl;
            }
        }
        for (; pu < nu; ++pu) ++upPart(pu);
        for (; pl < nl; ++pl) ++lowPart(pl);
    }

    // Writes the parts not written yet, at the end of the group, in the order
    // of their first runs.
    void WriteParts() {
        for (const Candidate& candidate : candidates_) {
            const int32_t root = Find(candidate.node);
            if (At(root).written) continue;
            if (cut_) {
                WritePiece(root);
                continue;
            }
            // A group never cut is one part, whose outline was followed whole.
            assert(outerKept_);
            At(root).written = true;
            WritePart(outer_, ClosedHoles(root));
        }
    }

    // Writes a part of a cut group: the outline of its piece, followed again
    // within its walls, and the holes it closed.
    void WritePiece(int32_t root) {
        At(root).written = true;
        const Candidate& first = candidates_[static_cast<size_t>(At(root).candidate)];
        piece_.clear();
        [[maybe_unused]] const TraceResult trace =
            Follow<false>(GridPoint{first.x, first.row + 1}, kDown, piece_, limit_);
        assert(trace.vertices <= limit_);
        WritePart(piece_, ClosedHoles(root));
    }

    // The holes of a part whose outlines it closed, as a list through
    // Hole::next; the others open into its outline.
    int32_t ClosedHoles(int32_t root) {
        int32_t first = -1;
        for (int32_t h = At(root).firstHole; h >= 0;) {
            Hole& hole = holes_[static_cast<size_t>(h)];
            const int32_t next = hole.next;
            if (hole.closed) {
                assert(hole.kept);
                hole.next = first;
                first = h;
            } else {
                hole.node = -1;
            }
            h = next;
        }
        return first;
    }

    void WritePart(const std::vector<GridPoint>& outline, int32_t firstHole) {
        keyholes_.Clear();
        for (int32_t h = firstHole; h >= 0; h = holes_[static_cast<size_t>(h)].next) {
            const Hole& hole = holes_[static_cast<size_t>(h)];
            keyholes_.AddHole(hole.meet, hole.across, holeVertices_.data() + hole.offset,
                              hole.count);
        }
        keyholes_.Write(outline.data(), static_cast<int32_t>(outline.size()), limit_, sink_);
    }

    struct Candidate {
        int32_t row;
        int32_t x;
        int32_t node;
    };

    uint64_t* words_;
    ptrdiff_t pitch_;  // cells from one mask row to the next
    int32_t width_;
    int32_t height_;
    int32_t limit_;
    GeometrySink& sink_;

    std::vector<int32_t> armHead_;  // per mask row, first arm top noted for it
    std::vector<ArmTop> armTops_;
    std::vector<GridPoint> outer_;
    bool outerKept_ = false;
    bool counting_ = false;  // the sweep counts vertices and places cuts
    int64_t bound_ = 0;      // vertices of the group's outlines found so far, cuts at two
    std::vector<GridPoint> holeCells_;  // first cells of the holes the first sweep found
    size_t holeCell_ = 0;
    std::vector<Node> nodes_;
    std::vector<Hole> holes_;
    std::vector<GridPoint> holeVertices_;
    std::vector<int32_t> newHoles_;
    // Open holes by the row that closes their outlines, the
    // highest row first.
    std::priority_queue<std::pair<int32_t, int32_t>> closing_;
    std::vector<int32_t> closed_;
    std::vector<Candidate> candidates_;  // first runs of parts (node ids), in raster order
    std::vector<SweepRun> upper_;
    std::vector<SweepRun> lower_;
    std::vector<SweepRun> tops_;      // arm tops of one row
    std::vector<SweepRun> merged_;    // scratch for merging them in
    bool cut_ = false;                // a part of the group has been cut
    std::vector<int32_t> pieces_;     // scratch: the parts to write
    std::vector<uint8_t> continues_;  // scratch: by local part, has runs in the row below
    // Compaction: done when the nodes or hole vertices reach these sizes.
    static constexpr size_t kCompactNodes = 256;
    static constexpr size_t kCompactVertices = 4096;
    size_t compactNodes_ = kCompactNodes;
    size_t compactVertices_ = kCompactVertices;
    std::vector<int32_t> nodeIndex_;  // scratch for compaction: old node to new
    std::vector<std::pair<int32_t, int32_t>> candidateOrder_;
    std::vector<Node> keptNodes_;
    std::vector<Candidate> keptCandidates_;
    std::vector<Hole> keptHoles_;
    std::vector<GridPoint> keptHoleVertices_;

    int32_t stamp_ = 0;
    std::vector<int32_t> local_;
    std::vector<int32_t> localRoot_;
    std::vector<int32_t> upperLocal_;
    std::vector<int32_t> lowerLocal_;
    std::vector<int32_t> total_;
    std::vector<int32_t> lineVertices_;

    std::vector<GridPoint> piece_;
    std::vector<GridPoint> followBuffer_ = std::vector<GridPoint>(64);  // Follow's points
    KeyholeWriter keyholes_;

    // The marks of the group in hand (see the top of this file), by grid
    // line or mask row, and the lines and rows that hold any.
    std::vector<std::vector<int32_t>> edges_;  // left ends of rightward edges followed
    std::vector<int32_t> edgeLines_;
    size_t edgeCursor_ = 0;  // EdgeAt's place in the line being swept
    size_t edgeSorted_ = 0;
    bool noteEdges_ = true;
    std::vector<int32_t> cutHead_;  // leftward cuts under a row's cells, through ArmTop::next
    std::vector<ArmTop> cuts_;
    std::vector<int32_t> cutRows_;
    std::vector<WallLine> wallLines_;  // cells cut off from the cells below them
    std::vector<RowRun> walls_;
    std::vector<int32_t> wallRows_;
    std::vector<ArmTop> fill_;  // Erase's runs still to look beside
    // The runs of the group's last sweep, while they are few enough.
    static constexpr size_t kSweptRuns = size_t{1} << 16;
    std::vector<ArmTop> swept_;
    bool sweptAll_ = true;
};

}  // namespace

void TraceOutlines(BitMask& mask, int32_t maxVertices, GeometrySink& sink, const RowDone& rowDone,
                   const uint8_t* rowHasCells) {
    if (mask.Width() <= 0 || mask.Height() <= 0) return;
    OutlineTracer(mask, maxVertices, sink).Scan(rowDone, rowHasCells);
}

void TraceOutlines(uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                   GeometrySink& sink, const RowDone& rowDone) {
    TraceOutlinesInRows(mask, width, height, maxVertices, sink, rowDone, nullptr);
}

void TraceOutlinesInRows(uint8_t* mask, int32_t width, int32_t height, int32_t maxVertices,
                         GeometrySink& sink, const RowDone& rowDone, const uint8_t* rowHasCells) {
    if (width <= 0 || height <= 0) return;
    BitMask bitMask = BitMask::TakeByteMask(mask, width, height, rowHasCells);
    TraceOutlines(bitMask, maxVertices, sink, rowDone, rowHasCells);
}

}  // namespace pixoran
