#include "pixoran/geometry/halftone_dots.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pixoran {

namespace {

// Twice the signed area of the closed polygon points[0 .. count-1].
int64_t TwiceArea(const FinePoint* points, size_t count) {
    int64_t twice = 0;
    for (size_t i = 0; i < count; ++i) {
        const FinePoint& p = points[i];
        const FinePoint& q = points[(i + 1) % count];
        twice += p.x * q.y - q.x * p.y;
    }
    return twice;
}

int64_t TwiceArea(const std::vector<FinePoint>& points) {
    return TwiceArea(points.data(), points.size());
}

// std::llround inline and without branches (a vertex's rounding is a coin
// toss to the branch predictor): x minus its integer part is exact, so a
// half rounds away from zero as there. Fine-grid coordinates stay far below
// 2^52.
inline int64_t Round(double x) {
    const auto whole = static_cast<int64_t>(x);
    const double rest = x - static_cast<double>(whole);
    return whole + static_cast<int64_t>(rest >= 0.5) - static_cast<int64_t>(rest <= -0.5);
}

// The fewest vertices whose edges stay within a quarter unit of a circle of
// `radius` units.
int32_t RoundDotVertices(double radius) {
    if (radius <= 0.25) return 4;
    return std::clamp(
        static_cast<int32_t>(std::ceil(std::numbers::pi / std::acos(1 - 0.25 / radius))), 4,
        kMaxDotVertices);
}

// The width a Euclidean check finds in a round dot of `n` vertices on a
// circle of `radius` units, snapped to whole units, at least: such a check
// pairs every two edges that face each other at under 90 degrees, which on
// a circle are about a quarter turn apart, so the width is the chord of a
// quarter turn, less the arc of one edge and what snapping (under 0.75 unit
// a vertex) turns the edges by and moves them.
int64_t RoundDotWidth(double radius, int32_t n) {
    const double halfStep = std::numbers::pi / n;
    const double edge = 2 * radius * std::sin(halfStep);
    const double turned = std::asin(std::min(1.0, 1.5 / edge));
    return static_cast<int64_t>(
        std::floor(2 * radius * std::sin(std::numbers::pi / 4 - turned - halfStep) - 1.5));
}

}  // namespace

HalftoneDots::HalftoneDots(int32_t width, int32_t height, HalftoneOptions options,
                           GeometrySink& sink)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      options_(std::move(options)),
      sink_(sink),
      columnSums_(static_cast<size_t>(width_), 0),
      prefix_(static_cast<size_t>(width_) + 1, 0) {
    if (options_.cellPx < 1 || options_.unitsX < 1 || options_.unitsY < 1)
        throw std::invalid_argument("halftone cells need an edge and units of at least 1");
    if (options_.minWidth < 0 || options_.minSpace < 0)
        throw std::invalid_argument("halftone design rules cannot be negative");
    if (Ruled() && std::min(options_.unitsX, options_.unitsY) * options_.cellPx <
                       2 * std::max({options_.minWidth, options_.minSpace, int64_t{1}}))
        throw std::invalid_argument("halftone cells are too small for the design rules");
    if (!options_.areaOf) options_.areaOf = [](double b) { return (255 - b) / 255; };
}

void HalftoneDots::AddRow(const uint8_t* values) {
    if (row_ >= height_) throw std::out_of_range("no rows left");
    uint64_t* sums = columnSums_.data();
    for (int32_t x = 0; x < width_; ++x) sums[x] += values[x];
    ++row_;
    ++rowsInCell_;
    if (rowsInCell_ == options_.cellPx || row_ == height_) WriteCellRow();
}

void HalftoneDots::WriteCellRow() {
    for (int32_t x = 0; x < width_; ++x)
        prefix_[static_cast<size_t>(x) + 1] =
            prefix_[static_cast<size_t>(x)] + columnSums_[static_cast<size_t>(x)];
    carry_ = 0;
    // Cells in half-columns: whole rows from 0 in steps of two cells' halves,
    // shifted rows from the half cell [0, cell) on.
    const int64_t cell = options_.cellPx;
    const int64_t end = 2 * static_cast<int64_t>(width_);
    const bool shifted = options_.grid == HalftoneGrid::Hex && cellRow_ % 2 == 1;
    const bool ruled = Ruled();
    cells_.clear();
    int64_t a = 0;
    while (a < end) {
        const int64_t b = std::min(end, a == 0 && shifted ? cell : a + 2 * cell);
        // Half-column h is pixel h / 2: whole pixels count twice, a cut
        // pixel at either end once.
        const auto whole = [&](int64_t from, int64_t to) {
            return prefix_[static_cast<size_t>(to)] - prefix_[static_cast<size_t>(from)];
        };
        uint64_t sum = 2 * whole((a + 1) / 2, b / 2);
        if (a % 2 != 0) sum += columnSums_[static_cast<size_t>(a / 2)];
        if (b % 2 != 0) sum += columnSums_[static_cast<size_t>(b / 2)];
        const double count = static_cast<double>(b - a) * rowsInCell_;
        if (ruled)
            cells_.push_back({a, b, static_cast<double>(sum) / count});
        else
            WriteDot(a, b, static_cast<double>(sum) / count);
        a = b;
    }
    if (ruled) WriteRuledCellRow();
    FlushRun();
    std::fill(columnSums_.begin(), columnSums_.end(), 0);
    rowsInCell_ = 0;
    ++cellRow_;
}

void HalftoneDots::WriteDot(int64_t a, int64_t b, double mean) {
    const int64_t ux = options_.unitsX;
    const int64_t uy = options_.unitsY;
    // The cell in fine units: x from a / 2 to b / 2 pixels, y from the
    // bottom of the cell row's last raster row up.
    const double x0 = static_cast<double>(a * ux) / 2;
    const double x1 = static_cast<double>(b * ux) / 2;
    const int64_t y0 = static_cast<int64_t>(height_ - row_) * uy;
    const int64_t y1 = static_cast<int64_t>(height_ - row_ + rowsInCell_) * uy;
    // The whole units inside the cell.
    const auto left = static_cast<int64_t>(std::ceil(x0));
    const auto right = static_cast<int64_t>(std::floor(x1));
    const double cellWidth = x1 - x0;
    const auto cellHeight = static_cast<double>(y1 - y0);
    const double share = std::clamp(options_.areaOf(mean), 0.0, 1.0);
    const double wanted = share * cellWidth * cellHeight;
    const double cx = (x0 + x1) / 2;
    const double cy = static_cast<double>(y0 + y1) / 2;
    points_.clear();
    if (options_.dot == DotShape::Circle &&
        2 * std::sqrt(wanted / std::numbers::pi) > std::min(cellWidth, cellHeight)) {
        // Too round for its cell: the whole cell, carrying nothing on.
        carry_ = 0;
        if (right > left) {
            points_ = {{left, y0}, {right, y0}, {right, y1}, {left, y1}};
            Emit(points_.data(), points_.size(), false);
            return;
        }
    } else if (options_.dot == DotShape::Circle) {
        const double target = wanted + carry_;
        if (target > 0) {
            // The fewest vertices whose edges stay within a quarter unit of
            // the circle, then the radius that gives the polygon the area.
            UseUnitPolygon(RoundDotVertices(std::sqrt(target / std::numbers::pi)));
            const double radius = std::sqrt(target / unitArea_);
            points_.resize(unit_->size());
            FinePoint* out = points_.data();
            size_t count = 0;
            for (const auto& [c, sn] : *unit_) {
                const FinePoint p{std::clamp<int64_t>(Round(cx + radius * c), left, right),
                                  std::clamp<int64_t>(Round(cy + radius * sn), y0, y1)};
                // Stored in any case, kept when it is not the last again.
                out[count] = p;
                count += static_cast<size_t>(count == 0 || !(out[count - 1] == p));
            }
            points_.resize(count);
            while (points_.size() > 1 && points_.back() == points_.front()) points_.pop_back();
        }
        const int64_t twice = points_.size() >= 3 ? TwiceArea(points_) : 0;
        if (twice <= 0) points_.clear();
        carry_ = target - static_cast<double>(std::max<int64_t>(twice, 0)) / 2;
    } else {
        const double target = wanted + carry_;
        int64_t w = 0, h = 0;
        if (target > 0) {
            // The cell's proportions scaled to the area, in whole units.
            const double scale = std::min(1.0, std::sqrt(target / (cellWidth * cellHeight)));
            w = std::clamp<int64_t>(std::llround(cellWidth * scale), 0, right - left);
            if (w > 0)
                h = std::clamp<int64_t>(std::llround(target / static_cast<double>(w)), 0, y1 - y0);
        }
        if (w > 0 && h > 0) {
            const int64_t bx =
                std::clamp<int64_t>(std::llround(cx - static_cast<double>(w) / 2), left, right - w);
            const int64_t by =
                std::clamp<int64_t>(std::llround(cy - static_cast<double>(h) / 2), y0, y1 - h);
            points_ = {{bx, by}, {bx + w, by}, {bx + w, by + h}, {bx, by + h}};
            carry_ = target - static_cast<double>(w * h);
        } else {
            carry_ = target;
        }
    }
    Emit(points_.data(), points_.size(), true);
}

void HalftoneDots::Emit(const FinePoint* points, size_t count, bool dot) {
    if (count == 0) return;
    if (dot && options_.byReference) {
        Place(points, count);
        return;
    }
    // Square dots and whole cells go out as boxes, which every format writes
    // more compactly than a polygon.
    if (count == 4 && points[0].y == points[1].y && points[1].x == points[2].x &&
        points[2].y == points[3].y && points[3].x == points[0].x && points[0].x < points[1].x &&
        points[1].y < points[2].y) {
        sink_.WriteFineBox(points[0].x, points[0].y, points[2].x, points[2].y);
        return;
    }
    sink_.WriteFinePolygon(points, static_cast<int32_t>(count));
}

void HalftoneDots::UseUnitPolygon(int32_t n) {
    // Neighbouring cells take a few numbers of vertices in turn: each unit
    // polygon is made once and kept.
    if (n == unitVertices_) return;
    unitVertices_ = n;
    if (unitPolygons_.size() <= static_cast<size_t>(n))
        unitPolygons_.resize(static_cast<size_t>(n) + 1);
    UnitPolygon& unit = unitPolygons_[static_cast<size_t>(n)];
    if (unit.vertices.empty()) {
        for (int32_t i = 0; i < n; ++i) {
            const double angle = 2 * std::numbers::pi * i / n;
            unit.vertices.push_back({std::cos(angle), std::sin(angle)});
        }
        unit.area = n * std::sin(2 * std::numbers::pi / n) / 2;
    }
    unit_ = &unit.vertices;
    unitArea_ = unit.area;
}

double HalftoneDots::RoundDot(double cx, double cy, double target, double radius) {
    UseUnitPolygon(RoundDotVertices(radius > 0 ? radius : std::sqrt(target / std::numbers::pi)));
    if (radius <= 0) radius = std::sqrt(target / unitArea_);
    const size_t first = ruledPoints_.size();
    for (const auto& [c, sn] : *unit_) {
        const FinePoint p{Round(cx + radius * c), Round(cy + radius * sn)};
        if (ruledPoints_.size() == first || !(ruledPoints_.back() == p)) ruledPoints_.push_back(p);
    }
    while (ruledPoints_.size() > first + 1 && ruledPoints_.back() == ruledPoints_[first])
        ruledPoints_.pop_back();
    return radius;
}

void HalftoneDots::WriteRuledCellRow() {
    const int64_t ux = options_.unitsX;
    const int64_t minWidth = std::max<int64_t>(options_.minWidth, 1);
    const int64_t minSpace = std::max<int64_t>(options_.minSpace, 1);
    const int64_t y0 = static_cast<int64_t>(height_ - row_) * options_.unitsY;
    const int64_t y1 = static_cast<int64_t>(height_ - row_ + rowsInCell_) * options_.unitsY;
    const int64_t ch = y1 - y0;
    const bool squareGrid = options_.grid == HalftoneGrid::Square;
    const bool round = options_.dot == DotShape::Circle;
    const size_t n = cells_.size();
    // Every row of the square grid has the same cells; the first has none
    // above it.
    if (squareGrid && lastFilled_.size() != n) lastFilled_.assign(n, 0);
    ruledPoints_.clear();

    // Whether filling cell k would make it meet a filled cell of the last
    // row at a corner alone: its diagonal neighbour filled, the cells
    // between not (this row's undecided ones count as not filled; one of
    // them filled later would have closed the corner, but refusing here is
    // what keeps the rule whatever comes next).
    const auto meetsAtCorner = [&](size_t k) {
        if (!squareGrid || lastFilled_[k]) return false;
        if (k > 0 && lastFilled_[k - 1] && !cells_[k - 1].filled) return true;
        return k + 1 < n && lastFilled_[k + 1] && !cells_[k + 1].filled;
    };

    const bool backwards = cellRow_ % 2 == 1;
    for (size_t step = 0; step < n; ++step) {
        const size_t k = backwards ? n - 1 - step : step;
        RuledCell& cell = cells_[k];
        const int64_t left = cell.a * ux / 2;
        const int64_t right = cell.b * ux / 2;
        const int64_t cw = right - left;
        const double cellArea = static_cast<double>(cw) * static_cast<double>(ch);
        const double target =
            std::clamp(options_.areaOf(cell.mean), 0.0, 1.0) * cellArea + ruledCarry_;
        cell.first = ruledPoints_.size();
        double written = 0;
        const auto fill = [&] {
            cell.filled = true;
            written = cellArea;
        };
        // Makes the dot of area `area`, or with `largest` the largest that
        // keeps minSpace to the cell's edges, into ruledPoints_; keeps it
        // when it is wide enough and keeps that space. Returns whether it
        // keeps the space (a dot that does not is dropped).
        const auto dot = [&](double area, bool largest) {
            const size_t first = ruledPoints_.size();
            int64_t width = 0;
            if (round) {
                const double cx = static_cast<double>(left + right) / 2;
                const double cy = static_cast<double>(y0 + y1) / 2;
                double radius =
                    largest ? static_cast<double>(std::min(cw, ch)) / 2 - minSpace - 1 : 0;
                // The vertex at angle 0 lies at least the circle's radius
                // from the centre, less half a unit of snapping: a dot that
                // cannot keep its space is known without making it (dark
                // cells, most of them filled, stay cheap).
                if (!largest && 2 * std::sqrt(area / std::numbers::pi) - 1 >
                                    static_cast<double>(cw - 2 * minSpace))
                    return false;
                if (radius > 0 || !largest) {
                    radius = RoundDot(cx, cy, area, radius);
                    width = RoundDotWidth(radius, unitVertices_);
                }
            } else {
                int64_t w = 0, h = 0;
                if (largest) {
                    w = cw - 2 * minSpace;
                    h = ch - 2 * minSpace;
                } else {
                    const double scale = std::sqrt(area / cellArea);
                    w = std::clamp<int64_t>(std::llround(static_cast<double>(cw) * scale), 0, cw);
                    if (w > 0)
                        h = std::clamp<int64_t>(std::llround(area / static_cast<double>(w)), 0, ch);
                }
                if (w > 0 && h > 0) {
                    const int64_t bx = left + (cw - w) / 2;
                    const int64_t by = y0 + (ch - h) / 2;
                    ruledPoints_.insert(ruledPoints_.end(),
                                        {{bx, by}, {bx + w, by}, {bx + w, by + h}, {bx, by + h}});
                    width = std::min(w, h);
                }
            }
            const size_t count = ruledPoints_.size() - first;
            bool keepsSpace = true;
            for (size_t i = first; i < ruledPoints_.size(); ++i) {
                const FinePoint& p = ruledPoints_[i];
                keepsSpace = keepsSpace && p.x - left >= minSpace && right - p.x >= minSpace &&
                             p.y - y0 >= minSpace && y1 - p.y >= minSpace;
            }
            const int64_t twice = count >= 3 ? TwiceArea(ruledPoints_.data() + first, count) : 0;
            if (keepsSpace && width >= minWidth && twice > 0) {
                cell.count = count;
                written = static_cast<double>(twice) / 2;
            } else {
                ruledPoints_.resize(first);
            }
            return keepsSpace;
        };
        // Whether the largest dot that keeps its space is wide enough.
        bool roomForDot = cw - 2 * minSpace >= minWidth && ch - 2 * minSpace >= minWidth;
        if (round && roomForDot) {
            const double radius = static_cast<double>(std::min(cw, ch)) / 2 - minSpace - 1;
            roomForDot = RoundDotWidth(radius, RoundDotVertices(radius)) >= minWidth;
        }
        if (cw >= minWidth && ch >= minWidth && target > 0) {
            if (!roomForDot) {
                // No dot fits with its space: the cell is all or nothing.
                if (target >= cellArea / 2 && !meetsAtCorner(k)) fill();
            } else if (!dot(target, false)) {
                if (!meetsAtCorner(k))
                    fill();
                else
                    dot(0, true);
            }
        }
        ruledCarry_ = target - written;
    }

    // Left to right: runs of filled cells as one rectangle, the dots between.
    for (size_t k = 0; k < n;) {
        if (!cells_[k].filled) {
            if (cells_[k].count > 0)
                Emit(ruledPoints_.data() + cells_[k].first, cells_[k].count, true);
            ++k;
            continue;
        }
        size_t end = k;
        while (end < n && cells_[end].filled) ++end;
        const int64_t left = cells_[k].a * ux / 2;
        const int64_t right = cells_[end - 1].b * ux / 2;
        sink_.WriteFineBox(left, y0, right, y1);
        k = end;
    }
    if (squareGrid)
        for (size_t k = 0; k < n; ++k) lastFilled_[k] = cells_[k].filled ? 1 : 0;
}

size_t HalftoneDots::PointsHash::operator()(const std::vector<FinePoint>& points) const {
    // Every coordinate mixed in on its own, then the bits spread over the
    // word: the dots' points are small numbers that differ little.
    uint64_t hash = 14695981039346656037ull;
    for (const FinePoint& p : points) {
        hash = (hash ^ static_cast<uint64_t>(p.x)) * 0x100000001b3ull;
        hash = (hash ^ static_cast<uint64_t>(p.y)) * 0x100000001b3ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return static_cast<size_t>(hash);
}

void HalftoneDots::Place(const FinePoint* points, size_t count) {
    int64_t x = points[0].x, y = points[0].y;
    for (size_t i = 1; i < count; ++i) {
        x = std::min(x, points[i].x);
        y = std::min(y, points[i].y);
    }
    relative_.resize(count);
    for (size_t i = 0; i < count; ++i) relative_[i] = {points[i].x - x, points[i].y - y};
    auto found = dotCells_.find(relative_);
    if (found == dotCells_.end()) {
        const int32_t cell = sink_.DefineFineCell(relative_.data(), static_cast<int32_t>(count));
        found = dotCells_.emplace(relative_, cell).first;
    }
    const int32_t cell = found->second;
    // Dots come left to right: the next of a run stands one step on.
    if (run_.count > 0 && run_.cell == cell && run_.y == y &&
        (run_.count == 1 ? x > run_.x : x == run_.x + run_.count * run_.step)) {
        if (run_.count == 1) run_.step = x - run_.x;
        ++run_.count;
        return;
    }
    FlushRun();
    run_ = {cell, x, y, 0, 1};
}

void HalftoneDots::FlushRun() {
    if (run_.count > 0) sink_.PlaceFineCell(run_.cell, run_.x, run_.y, run_.count, run_.step);
    run_.count = 0;
}

}  // namespace pixoran
