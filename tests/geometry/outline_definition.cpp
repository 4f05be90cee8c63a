#include "geometry/outline_definition.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geometry/outline_checks.h"
#include "pixoran/geometry/outline_tracer.h"

namespace pixoran::testing {
namespace {

// Cells [s, e) of cell row y.
struct Run {
    int32_t y;
    int32_t s;
    int32_t e;
};

// Directions of travel along pixel edges; a left turn adds 1.
enum Direction : int32_t { kRight = 0, kUp = 1, kLeft = 2, kDown = 3 };
constexpr int32_t kDx[] = {1, 0, -1, 0};
constexpr int32_t kDy[] = {0, 1, 0, -1};

GridPoint Step(GridPoint p, int32_t d, int32_t n = 1) {
    return {p.x + n * kDx[d], p.y + n * kDy[d]};
}

// Raster order: the higher row first, then the cell further left.
bool Earlier(GridPoint a, GridPoint b) { return a.y != b.y ? a.y > b.y : a.x < b.x; }

GridPoint FirstCell(const std::vector<Run>& runs) {
    GridPoint first{INT32_MAX, INT32_MIN};
    for (const Run& run : runs)
        if (Earlier({run.s, run.y}, first)) first = {run.s, run.y};
    return first;
}

// A set of cells, kept in a box one cell wider all round than the cells: the
// frame is outside, so every background region that reaches the frame reaches
// the outside of the picture too (or of the set, which is what matters).
class CellSet {
  public:
    explicit CellSet(const std::vector<Run>& runs) {
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (const Run& run : runs) {
            x0 = std::min(x0, run.s), x1 = std::max(x1, run.e);
            y0 = std::min(y0, run.y), y1 = std::max(y1, run.y + 1);
        }
        left = x0 - 1;
        bottom = y0 - 1;
        width = x1 - x0 + 2;
        height = y1 - y0 + 2;
        in_.assign(static_cast<size_t>(width) * height, 0);
        for (const Run& run : runs)
            for (int32_t x = run.s; x < run.e; ++x) in_[Index(x, run.y)] = 1;
    }

    bool In(int32_t x, int32_t y) const { return Inside(x, y) && in_[Index(x, y)]; }
    // The box's cells of row y, frame included: 1 for the set's.
    const uint8_t* Row(int32_t y) const { return in_.data() + Index(left, y); }
    void Remove(const std::vector<Run>& runs) {
        for (const Run& run : runs)
            for (int32_t x = run.s; x < run.e; ++x) in_[Index(x, run.y)] = 0;
    }
    bool Inside(int32_t x, int32_t y) const {
        return x >= left && y >= bottom && x < left + width && y < bottom + height;
    }
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y - bottom) * width + (x - left);
    }

    int32_t left, bottom, width, height;  // the box, frame included

  private:
    std::vector<uint8_t> in_;
};

// The first cells of the holes of `set`, in raster order: background regions
// (8-connected) that do not reach the frame.
std::vector<GridPoint> HoleFirstCells(const CellSet& set) {
    // One more ring round the box, marked taken like the set's cells, keeps
    // the fill inside without a bounds check per neighbour.
    const int32_t stride = set.width + 2;
    std::vector<uint8_t> taken(static_cast<size_t>(stride) * (set.height + 2), 1);
    auto index = [&](int32_t x, int32_t y) {
        return static_cast<size_t>(y - set.bottom + 1) * stride + (x - set.left + 1);
    };
    for (int32_t y = set.bottom; y < set.bottom + set.height; ++y)
        std::copy_n(set.Row(y), set.width,
                    taken.begin() + static_cast<ptrdiff_t>(index(set.left, y)));
    const ptrdiff_t s = stride;
    const ptrdiff_t neighbours[] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
    std::vector<size_t> stack;
    auto flood = [&](size_t from) {
        taken[from] = 1;
        stack.push_back(from);
        while (!stack.empty()) {
            const size_t c = stack.back();
            stack.pop_back();
            for (const ptrdiff_t d : neighbours) {
                const size_t n = static_cast<size_t>(static_cast<ptrdiff_t>(c) + d);
                if (taken[n]) continue;
                taken[n] = 1;
                stack.push_back(n);
            }
        }
    };
    // The frame's region first: whatever background is left is holes, and
    // the raster scan meets each hole first at its first cell.
    flood(index(set.left, set.bottom));
    std::vector<GridPoint> holes;
    for (int32_t y = set.bottom + set.height - 1; y >= set.bottom; --y)
        for (int32_t x = set.left; x < set.left + set.width; ++x)
            if (!taken[index(x, y)]) {
                holes.push_back({x, y});
                flood(index(x, y));
            }
    return holes;
}

// The directed unit edges at each grid point of a set's box: the outlines'
// and, both ways, the cuts'.
class EdgeMap {
  public:
    explicit EdgeMap(const CellSet& set)
        : left_(set.left),
          bottom_(set.bottom),
          stride_(set.width + 1),
          out_(static_cast<size_t>(set.width + 1) * (set.height + 1), 0),
          cut_(out_.size(), 0) {}

    void Add(GridPoint from, int32_t d) { out_[Index(from)] |= Bit(d); }
    bool Has(GridPoint at, int32_t d) const { return out_[Index(at)] & Bit(d); }
    void Take(GridPoint at, int32_t d) { out_[Index(at)] &= ~Bit(d); }
    bool AllTaken() const {
        return std::all_of(out_.begin(), out_.end(), [](uint8_t bits) { return bits == 0; });
    }

    // The points from `from`, n steps in direction d, touch no cut so far.
    bool CutFree(GridPoint from, int32_t d, int32_t n) const {
        for (int32_t k = 0; k <= n; ++k)
            if (cut_[Index(Step(from, d, k))]) return false;
        return true;
    }
    void AddCut(GridPoint from, int32_t d, int32_t n) {
        for (int32_t k = 0; k <= n; ++k) cut_[Index(Step(from, d, k))] = 1;
        for (int32_t k = 0; k < n; ++k) {
            Add(Step(from, d, k), d);
            Add(Step(from, d, k + 1), (d + 2) % 4);
        }
    }

  private:
    static uint8_t Bit(int32_t d) { return static_cast<uint8_t>(1u << d); }
    size_t Index(GridPoint p) const {
        return static_cast<size_t>(p.y - bottom_) * stride_ + (p.x - left_);
    }

    int32_t left_, bottom_, stride_;
    std::vector<uint8_t> out_;
    std::vector<uint8_t> cut_;  // points some cut passes or ends at
};

// A cut candidate: n steps from the hole's corner in direction d, to the
// first point on an outline (a point with a cell around it outside the set).
struct Cut {
    int32_t d;
    int32_t n;
    bool meetsVertex;  // the point met has one cell outside: the outline turns there
};

Cut FindCut(const CellSet& set, GridPoint corner, int32_t d) {
    // Going up, the cells beside the column line above each point; going
    // left, the cells above and below the row line left of it. The first
    // step's cells are the set's: the hole's first cell is the leftmost of its
    // top row, so the three cells round its corner are not background of it,
    // and no cell of any other hole can touch them.
    auto cells = [&](GridPoint p) {
        return d == kUp ? std::pair{set.In(p.x - 1, p.y), set.In(p.x, p.y)}
                        : std::pair{set.In(p.x - 1, p.y), set.In(p.x - 1, p.y - 1)};
    };
    Cut cut{d, 0, false};
    for (GridPoint p = corner;; p = Step(p, d), ++cut.n) {
        const auto [a, b] = cells(p);
        if (a && b) continue;
        cut.meetsVertex = a != b;
        break;
    }
    if (cut.n == 0) throw std::logic_error("a hole's corner with no cell of the set beside it");
    return cut;
}

// The direction of a hole's cut, by the hole's first cell.
struct HoleCut {
    GridPoint first;
    int32_t d;
};

// The cuts of one group's holes, chosen hole by hole in the order of their
// first cells, as the sweep down the group reaches them.
class CutChoices {
  public:
    explicit CutChoices(const CellSet& group)
        : bottom_(group.bottom), leftCuts_(static_cast<size_t>(group.height)) {}

    // Chooses the cut of the hole whose first cell is `first`, among `cells`
    // (the group's cells that no piece written so far holds): up unless only
    // the leftward way meets a vertex, or unless the way up touches a
    // leftward cut chosen before, at a point short of its upper end or at that
    // end where it is a vertex. Every leftward cut chosen counts, whether or
    // not its hole is still one of its piece.
    void Choose(const CellSet& cells, GridPoint first) {
        const GridPoint corner{first.x, first.y + 1};
        const Cut up = FindCut(cells, corner, kUp);
        const Cut left = FindCut(cells, corner, kLeft);
        bool touches = false;
        for (int32_t k = 0; k <= (up.meetsVertex ? up.n : up.n - 1); ++k)
            touches = touches || OnLeftwardCut(Step(corner, kUp, k));
        const bool upward = !touches && (up.meetsVertex || !left.meetsVertex);
        if (!upward) LeftCutsOn(corner.y).push_back({corner.x - left.n, corner.x});
        chosen_.push_back({first, upward ? kUp : kLeft});
    }

    // The direction chosen for the hole whose first cell is `first`.
    int32_t Direction(GridPoint first) const {
        const auto at =
            std::lower_bound(chosen_.begin(), chosen_.end(), first,
                             [](const HoleCut& cut, GridPoint p) { return Earlier(cut.first, p); });
        if (at == chosen_.end() || !(at->first == first))
            throw std::logic_error("a hole of a piece that is no hole of its group");
        return at->d;
    }

  private:
    // The leftward cuts along grid line y, as their ends' x.
    std::vector<std::pair<int32_t, int32_t>>& LeftCutsOn(int32_t y) {
        return leftCuts_[static_cast<size_t>(y - bottom_ - 1)];
    }
    bool OnLeftwardCut(GridPoint p) {
        const int32_t line = p.y - bottom_ - 1;
        if (line < 0 || line >= static_cast<int32_t>(leftCuts_.size())) return false;
        return std::any_of(leftCuts_[static_cast<size_t>(line)].begin(),
                           leftCuts_[static_cast<size_t>(line)].end(),
                           [&](const auto& cut) { return cut.first <= p.x && p.x <= cut.second; });
    }

    int32_t bottom_;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> leftCuts_;  // by grid line
    std::vector<HoleCut> chosen_;                                     // in raster order
};

// The polygon of a 4-connected set of cells, as the tracer writes it: the
// outer outline from the top-left corner of the first cell, going down, with
// every hole of the set reached through its cut, which goes the way `cuts`
// chose for it.
std::vector<GridPoint> Polygon(const std::vector<Run>& runs, const CutChoices& cuts) {
    const CellSet set(runs);
    EdgeMap edges(set);
    // Each cell side facing a cell outside the set is an outline edge, run
    // with the cell on its left.
    for (const Run& run : runs)
        for (int32_t x = run.s; x < run.e; ++x) {
            const int32_t y = run.y;
            if (!set.In(x, y - 1)) edges.Add({x, y}, kRight);
            if (!set.In(x + 1, y)) edges.Add({x + 1, y}, kUp);
            if (!set.In(x, y + 1)) edges.Add({x + 1, y + 1}, kLeft);
            if (!set.In(x - 1, y)) edges.Add({x, y + 1}, kDown);
        }
    for (const GridPoint hole : HoleFirstCells(set)) {
        const GridPoint corner{hole.x, hole.y + 1};
        const Cut cut = FindCut(set, corner, cuts.Direction(hole));
        if (!edges.CutFree(corner, cut.d, cut.n))
            throw std::logic_error("cuts of one polygon touch");
        edges.AddCut(corner, cut.d, cut.n);
    }
    // The walk keeps the set on its left: at each point the sharpest left
    // turn an unused edge offers. Where two cells touch only at a corner that
    // turns round the cell just passed, so the two stay apart; where a cut
    // leaves an outline, down the cut; at a cut's end, round the hole.
    const GridPoint firstCell = FirstCell(runs);
    const GridPoint start{firstCell.x, firstCell.y + 1};
    std::vector<GridPoint> points{start};
    GridPoint p = start;
    int32_t d = kDown;
    if (!edges.Has(p, d)) throw std::logic_error("no outline down from the first cell");
    edges.Take(p, d);
    for (;;) {
        p = Step(p, d);
        if (p == start) break;
        int32_t next = -1;
        for (const int32_t turn : {1, 0, 3}) {
            if (edges.Has(p, (d + turn) % 4)) {
                next = (d + turn) % 4;
                break;
            }
        }
        if (next < 0) throw std::logic_error("the outline walk ends short of its start");
        edges.Take(p, next);
        if (next != d) points.push_back(p);
        d = next;
    }
    if (!edges.AllTaken()) throw std::logic_error("an outline or cut the walk does not reach");
    return points;
}

void Write(const std::vector<GridPoint>& points, GeometrySink& sink) {
    // The tracer hands a rectangle over by its outline's first and third
    // points: WriteBox(left, top, right, bottom).
    if (points.size() == 4)
        sink.WriteBox(points[0].x, points[0].y, points[2].x, points[2].y);
    else
        sink.WritePolygon(points.data(), static_cast<int32_t>(points.size()));
}

// A part of the rows the sweep has passed: its runs, top row first.
struct Part {
    std::vector<Run> runs;
    GridPoint first;
};

int32_t Root(std::vector<int32_t>& parent, int32_t i) {
    while (parent[static_cast<size_t>(i)] != i) i = parent[static_cast<size_t>(i)];
    return i;
}

// A group over the limit, in pieces: the sweep down its rows (runs given top
// row first). Each row joins the open parts its runs touch; where the joined
// part's polygon would have more vertices than the limit, those parts end
// above the row and its runs start parts of their own. A part that no run of
// the row touches ends there too. Of the parts that end on one line, those cut
// off are written first, then those that simply end, each lot in the order of
// their first cells. A hole's cut is chosen when the sweep reaches the row of
// its first cell, among the cells no piece written by then holds.
void WritePieces(const std::vector<Run>& groupRuns, int32_t limit, GeometrySink& sink) {
    const CellSet group(groupRuns);
    const std::vector<GridPoint> holes = HoleFirstCells(group);
    size_t hole = 0;
    CellSet unwritten(groupRuns);
    CutChoices cuts(group);
    auto write = [&](std::vector<Part>& parts) {
        std::sort(parts.begin(), parts.end(),
                  [](const Part& a, const Part& b) { return Earlier(a.first, b.first); });
        for (const Part& part : parts) {
            Write(Polygon(part.runs, cuts), sink);
            unwritten.Remove(part.runs);
        }
    };
    std::vector<Part> open;
    size_t at = 0;
    for (int32_t y = groupRuns.front().y;; --y) {
        for (; hole < holes.size() && holes[hole].y == y; ++hole)
            cuts.Choose(unwritten, holes[hole]);
        std::vector<Run> row;
        for (; at < groupRuns.size() && groupRuns[at].y == y; ++at) row.push_back(groupRuns[at]);
        // Parts are 0 .. n - 1, the row's runs n ...; a run joins a part
        // whose cells in the row above lie over it.
        const size_t n = open.size();
        std::vector<int32_t> parent(n + row.size());
        std::iota(parent.begin(), parent.end(), 0);
        for (size_t p = 0; p < n; ++p)
            for (const Run& above : open[p].runs) {
                if (above.y != y + 1) continue;
                for (size_t r = 0; r < row.size(); ++r)
                    if (above.s < row[r].e && row[r].s < above.e)
                        parent[static_cast<size_t>(Root(parent, static_cast<int32_t>(n + r)))] =
                            Root(parent, static_cast<int32_t>(p));
            }
        std::vector<std::vector<int32_t>> members(parent.size());
        for (size_t i = 0; i < parent.size(); ++i)
            members[static_cast<size_t>(Root(parent, static_cast<int32_t>(i)))].push_back(
                static_cast<int32_t>(i));

        std::vector<Part> cutOff, ended, next;
        for (const std::vector<int32_t>& joined : members) {
            if (joined.empty()) continue;
            Part whole{{}, {INT32_MAX, INT32_MIN}};
            bool hasRun = false;
            for (const int32_t i : joined) {
                if (static_cast<size_t>(i) < n) {
                    const std::vector<Run>& runs = open[static_cast<size_t>(i)].runs;
                    whole.runs.insert(whole.runs.end(), runs.begin(), runs.end());
                } else {
                    whole.runs.push_back(row[static_cast<size_t>(i) - n]);
                    hasRun = true;
                }
            }
            whole.first = FirstCell(whole.runs);
            if (!hasRun) {
                // Only a run joins parts: this is one part, and nothing lies
                // below it.
                ended.push_back(std::move(whole));
                continue;
            }
            if (static_cast<int32_t>(Polygon(whole.runs, cuts).size()) <= limit) {
                next.push_back(std::move(whole));
                continue;
            }
            for (const int32_t i : joined) {
                if (static_cast<size_t>(i) < n) {
                    cutOff.push_back(std::move(open[static_cast<size_t>(i)]));
                } else {
                    const Run& run = row[static_cast<size_t>(i) - n];
                    next.push_back(Part{{run}, {run.s, run.y}});
                }
            }
        }
        write(cutOff);
        write(ended);
        open = std::move(next);
        if (open.empty()) break;
    }
}

}  // namespace

int32_t WriteDefinedOutlines(const Mask& mask, int32_t maxVertices, GeometrySink& sink) {
    const int32_t limit = std::max(maxVertices, kMinOutlineVertices);
    int32_t groups = 0;
    const std::vector<int32_t> label = Groups(mask, &groups);
    // Each group's runs, top row first: a row's feature cells side by side
    // are one group's.
    std::vector<std::vector<Run>> runs(static_cast<size_t>(groups));
    for (int32_t y = mask.height - 1; y >= 0; --y)
        for (int32_t x = 0; x < mask.width;) {
            if (!mask.At(x, y)) {
                ++x;
                continue;
            }
            const int32_t s = x;
            while (x < mask.width && mask.At(x, y)) ++x;
            runs[static_cast<size_t>(label[static_cast<size_t>(y) * mask.width + s])].push_back(
                {y, s, x});
        }
    int32_t divided = 0;
    for (const std::vector<Run>& group : runs) {
        // Whole, the sweep writes no piece: every hole's cut is chosen among
        // all the group's cells.
        const CellSet cells(group);
        CutChoices cuts(cells);
        for (const GridPoint hole : HoleFirstCells(cells)) cuts.Choose(cells, hole);
        std::vector<GridPoint> polygon = Polygon(group, cuts);
        if (static_cast<int32_t>(polygon.size()) <= limit) {
            Write(polygon, sink);
        } else {
            WritePieces(group, limit, sink);
            ++divided;
        }
    }
    return divided;
}

}  // namespace pixoran::testing
