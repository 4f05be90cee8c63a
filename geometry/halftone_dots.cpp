#include "pixoran/geometry/halftone_dots.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pixoran {

namespace {

// Twice the signed area of a closed polygon.
int64_t TwiceArea(const std::vector<FinePoint>& points) {
    int64_t twice = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const FinePoint& p = points[i];
        const FinePoint& q = points[(i + 1) % points.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    return twice;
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
        WriteDot(a, b, static_cast<double>(sum) / count);
        a = b;
    }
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
        if (right > left) points_ = {{left, y0}, {right, y0}, {right, y1}, {left, y1}};
    } else if (options_.dot == DotShape::Circle) {
        const double target = wanted + carry_;
        if (target > 0) {
            // The fewest vertices whose edges stay within a quarter unit of
            // the circle, then the radius that gives the polygon the area.
            double radius = std::sqrt(target / std::numbers::pi);
            int32_t n = 4;
            if (radius > 0.25)
                n = std::clamp(static_cast<int32_t>(
                                   std::ceil(std::numbers::pi / std::acos(1 - 0.25 / radius))),
                               4, kMaxDotVertices);
            // Neighbouring cells mostly take the same number of vertices:
            // the unit polygon is made once per number.
            if (n != unitVertices_) {
                unitVertices_ = n;
                unit_.clear();
                for (int32_t i = 0; i < n; ++i) {
                    const double angle = 2 * std::numbers::pi * i / n;
                    unit_.push_back({std::cos(angle), std::sin(angle)});
                }
                unitArea_ = n * std::sin(2 * std::numbers::pi / n) / 2;
            }
            radius = std::sqrt(target / unitArea_);
            for (const auto& [c, sn] : unit_) {
                const FinePoint p{std::clamp<int64_t>(std::llround(cx + radius * c), left, right),
                                  std::clamp<int64_t>(std::llround(cy + radius * sn), y0, y1)};
                if (points_.empty() || !(points_.back() == p)) points_.push_back(p);
            }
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
    if (!points_.empty())
        sink_.WriteFinePolygon(points_.data(), static_cast<int32_t>(points_.size()));
}

}  // namespace pixoran
