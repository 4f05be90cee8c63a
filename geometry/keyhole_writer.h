// Writing a polygon with holes as one keyholed outline: each hole's outline
// is spliced into the outline its cut ends on. Shared by the outline tracers.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "pixoran/geometry/geometry_sink.h"

namespace pixoran::outline {

// Where a cut joins an outline: along the outline's edge, `along` is the
// coordinate that varies (x of an upward cut on a leftward edge, y of a
// leftward cut on a downward edge), `line` the one that does not.
struct Attachment {
    int32_t line;
    int32_t along;
    int32_t hole;
};

// Where the attachments of each line start in a list sorted by
// ByLineThenDescending, for the lines from the first to the last that has
// one: an outline's edge finds those on its line without a search over all.
class LineIndex {
  public:
    void Build(const std::vector<Attachment>& list) {
        begin_.clear();
        if (list.empty()) return;
        first_ = list.front().line;
        const int32_t last = list.back().line;
        begin_.resize(static_cast<size_t>(last - first_) + 2);
        size_t i = 0;
        for (int32_t line = first_; line <= last + 1; ++line) {
            while (i < list.size() && list[i].line < line) ++i;
            begin_[static_cast<size_t>(line - first_)] = static_cast<int32_t>(i);
        }
    }

    bool Has(int32_t line) const {
        const auto k = static_cast<size_t>(static_cast<uint32_t>(line - first_));
        return k + 1 < begin_.size() && begin_[k] != begin_[k + 1];
    }

    // The first attachment of `line` (which Has) whose along is at most
    // `from`, or the end of the line's attachments.
    std::vector<Attachment>::const_iterator First(const std::vector<Attachment>& list, int32_t line,
                                                  int32_t from) const {
        const auto k = static_cast<size_t>(line - first_);
        auto at = list.begin() + begin_[k];
        const auto end = list.begin() + begin_[k + 1];
        // Lines hold few attachments as a rule; many are searched.
        if (end - at > 8)
            return std::partition_point(at, end,
                                        [from](const Attachment& a) { return a.along > from; });
        while (at != end && at->along > from) ++at;
        return at;
    }

  private:
    int32_t first_ = 0;
    std::vector<int32_t> begin_;  // by line - first_, one past the last line too
};

// Collects the holes of one polygon, each with where its cut ends, and
// writes the polygon: a box when it has four points.
class KeyholeWriter {
  public:
    void Clear() {
        holes_.clear();
        up_.clear();
        across_.clear();
    }

    // A hole whose outline starts at the top-left corner of its first cell
    // and runs clockwise (points[0 .. count - 1], which stay where they are
    // until Write) and whose cut ends at `meet`: up its column line, or left
    // along its row line when `across`.
    void AddHole(GridPoint meet, bool across, const GridPoint* points, int32_t count) {
        const auto h = static_cast<int32_t>(holes_.size());
        holes_.push_back({points, count, across});
        if (across)
            across_.push_back({meet.x, meet.y, h});
        else
            up_.push_back({meet.y, meet.x, h});
    }

    // The outline outline[0 .. n - 1] with the holes added since Clear.
    void Write(const GridPoint* outline, int32_t n, [[maybe_unused]] int32_t limit,
               GeometrySink& sink) {
        const GridPoint* points = outline;
        int32_t count = n;
        if (!holes_.empty()) {
            // By line, and along it in the order the outlines run: leftward
            // edges from right to left, downward edges from top to bottom.
            std::sort(up_.begin(), up_.end(), ByLineThenDescending);
            std::sort(across_.begin(), across_.end(), ByLineThenDescending);
            upLines_.Build(up_);
            acrossLines_.Build(across_);
            points_.clear();
            Emit(outline, n, 0);
            points = points_.data();
            count = static_cast<int32_t>(points_.size());
        }
        assert(count <= limit);
        if (count == 4)
            sink.WriteBox(points[0].x, points[0].y, points[2].x, points[2].y);
        else
            sink.WritePolygon(points, count);
    }

  private:
    struct HoleOutline {
        const GridPoint* points;
        int32_t count;
        bool across;
    };

    static bool ByLineThenDescending(const Attachment& a, const Attachment& b) {
        return a.line != b.line ? a.line < b.line : a.along > b.along;
    }

    // Appends the outline p[first], p[first + 1], ... (all n points, cyclic)
    // to points_, splicing in each hole whose cut ends on one of its edges:
    // upward cuts on leftward edges, leftward cuts on downward edges. At the
    // corner where an edge ends on a cut's end (a vertex meeting) the vertex
    // is written only once, on the side where the outline turns away from the
    // cut. The depth of the recursion is at most the number of holes of one
    // polygon, below limit / 4.
    void Emit(const GridPoint* p, int32_t n, int32_t first) {
        bool skip = false;  // the vertex was written before the hole spliced at it
        for (int32_t k = 0; k < n; ++k) {
            const int32_t i = first + k < n ? first + k : first + k - n;
            const GridPoint v = p[i];
            const GridPoint w = p[i + 1 < n ? i + 1 : 0];
            const bool leftward = v.y == w.y && w.x < v.x;
            const bool downward = v.x == w.x && w.y < v.y;
            // The attachments on this edge's line, if any.
            const LineIndex* lines = leftward ? &upLines_ : downward ? &acrossLines_ : nullptr;
            const int32_t line = leftward ? v.y : v.x;
            if (!lines || !lines->Has(line)) {
                if (!skip) points_.push_back(v);
                skip = false;
                continue;
            }
            // Those on this edge, from v towards w.
            const std::vector<Attachment>& list = leftward ? up_ : across_;
            const int32_t from = leftward ? v.x : v.y;
            const int32_t to = leftward ? w.x : w.y;
            auto at = lines->First(list, line, from);
            auto on = [&](int32_t along) {
                return at != list.end() && at->line == line && at->along == along;
            };
            auto point = [&](int32_t along) {
                return leftward ? GridPoint{along, line} : GridPoint{line, along};
            };
            // The outline comes to v along the cut's line: v follows the hole.
            if (on(from)) EmitHole((at++)->hole);
            if (!skip) points_.push_back(v);
            skip = false;
            while (at != list.end() && at->line == line && at->along > to) {
                const GridPoint meet = point(at->along);
                points_.push_back(meet);
                EmitHole((at++)->hole);
                points_.push_back(meet);
            }
            // The outline leaves w along the cut's line: w comes first.
            if (on(to)) {
                points_.push_back(w);
                EmitHole((at++)->hole);
                skip = true;
            }
        }
    }

    // An upward cut leaves the hole's corner going on up its left side: the
    // hole is written from its corner. A leftward cut reaches it continuing
    // its top edge: written from the point after the corner, the corner last.
    void EmitHole(int32_t h) {
        const HoleOutline& hole = holes_[static_cast<size_t>(h)];
        Emit(hole.points, hole.count, hole.across ? 1 : 0);
    }

    std::vector<HoleOutline> holes_;
    std::vector<Attachment> up_;      // where upward cuts end
    std::vector<Attachment> across_;  // where leftward cuts end
    LineIndex upLines_;
    LineIndex acrossLines_;
    std::vector<GridPoint> points_;
};

}  // namespace pixoran::outline
