// Checks of merged outlines shared by the outline tests: the groups of a mask
// found the plain way (flood fill), the vertex count its outlines must have,
// and the shape rules every written polygon keeps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/polygon_tracer_records.h"

namespace pixoran::testing {

// The cells of each 4-connected group, as a label per cell (-1 background);
// labels in the order of the groups' first cells (top row first, left to
// right).
inline std::vector<int32_t> Groups(const Mask& mask, int32_t* count) {
    std::vector<int32_t> label(mask.cells.size(), -1);
    std::vector<std::pair<int32_t, int32_t>> stack;
    int32_t next = 0;
    for (int32_t y = mask.height - 1; y >= 0; --y)
        for (int32_t x = 0; x < mask.width; ++x) {
            if (!mask.At(x, y) || label[static_cast<size_t>(y) * mask.width + x] >= 0) continue;
            label[static_cast<size_t>(y) * mask.width + x] = next;
            stack.push_back({x, y});
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                const int32_t dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    const int32_t nx = cx + dx[k], ny = cy + dy[k];
                    if (nx < 0 || ny < 0 || nx >= mask.width || ny >= mask.height) continue;
                    int32_t& l = label[static_cast<size_t>(ny) * mask.width + nx];
                    if (!mask.At(nx, ny) || l >= 0) continue;
                    l = next;
                    stack.push_back({nx, ny});
                }
            }
            ++next;
        }
    *count = next;
    return label;
}

// The number of outline vertices of the cells of `group` (all groups when
// -1): a grid point with one or three of its four cells in the group is one
// vertex, two cells touching there only at the corner are two.
inline int64_t CornerCount(const Mask& mask, const std::vector<int32_t>& label, int32_t group) {
    auto in = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return false;
        const int32_t l = label[static_cast<size_t>(y) * mask.width + x];
        return l >= 0 && (group < 0 || l == group);
    };
    int64_t corners = 0;
    for (int32_t y = 0; y <= mask.height; ++y)
        for (int32_t x = 0; x <= mask.width; ++x) {
            const bool ul = in(x - 1, y), ur = in(x, y), ll = in(x - 1, y - 1), lr = in(x, y - 1);
            const int n = ul + ur + ll + lr;
            if (n == 1 || n == 3) corners += 1;
            if (n == 2 && ul == lr) corners += 2;
        }
    return corners;
}

// The holes of each group: background regions (8-connected) that do not reach
// the picture's edge, each counted for the group of the cell above its first
// cell.
inline std::vector<int32_t> HoleCounts(const Mask& mask, const std::vector<int32_t>& label,
                                       int32_t groups) {
    std::vector<int32_t> holes(static_cast<size_t>(groups), 0);
    std::vector<uint8_t> seen(mask.cells.size(), 0);
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (int32_t y = mask.height - 1; y >= 0; --y)
        for (int32_t x = 0; x < mask.width; ++x) {
            if (mask.At(x, y) || seen[static_cast<size_t>(y) * mask.width + x]) continue;
            seen[static_cast<size_t>(y) * mask.width + x] = 1;
            stack.push_back({x, y});
            bool edge = false;
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= mask.width || ny >= mask.height) {
                            edge = true;
                            continue;
                        }
                        uint8_t& s = seen[static_cast<size_t>(ny) * mask.width + nx];
                        if (mask.At(nx, ny) || s) continue;
                        s = 1;
                        stack.push_back({nx, ny});
                    }
            }
            if (!edge)
                ++holes[static_cast<size_t>(label[static_cast<size_t>(y + 1) * mask.width + x])];
        }
    return holes;
}

// How often each cell is covered, counting a polygon's cells by their winding
// number (a slit's two edges cancel; a region wound twice counts twice).
inline std::vector<int32_t> WindingCoverage(const std::vector<Record>& records, int32_t width,
                                            int32_t height) {
    std::vector<int32_t> count(static_cast<size_t>(width) * height, 0);
    std::vector<int32_t> winding(static_cast<size_t>(width + 1) * height, 0);
    for (const Record& record : records) {
        if (record.box) {
            for (int32_t y = record.points[0].y; y < record.points[1].y; ++y)
                for (int32_t x = record.points[0].x; x < record.points[1].x; ++x)
                    ++count[static_cast<size_t>(y) * width + x];
            continue;
        }
        std::fill(winding.begin(), winding.end(), 0);
        const size_t n = record.points.size();
        for (size_t i = 0; i < n; ++i) {
            const GridPoint a = record.points[i];
            const GridPoint b = record.points[(i + 1) % n];
            if (a.x != b.x) continue;
            // Counter-clockwise outlines go up on the right side of what they
            // enclose: an edge going down adds to the cells on its right.
            const int32_t sign = b.y < a.y ? 1 : -1;
            for (int32_t y = std::min(a.y, b.y); y < std::max(a.y, b.y); ++y)
                if (y >= 0 && y < height && a.x >= 0 && a.x <= width)
                    winding[static_cast<size_t>(y) * (width + 1) + a.x] += sign;
        }
        for (int32_t y = 0; y < height; ++y) {
            int32_t w = 0;
            for (int32_t x = 0; x < width; ++x) {
                w += winding[static_cast<size_t>(y) * (width + 1) + x];
                count[static_cast<size_t>(y) * width + x] += w;
            }
        }
    }
    return count;
}

// Every feature cell covered exactly once by winding number, nothing else.
inline ::testing::AssertionResult WindsExactlyOnce(const std::vector<Record>& records,
                                                   const Mask& mask) {
    const std::vector<int32_t> count = WindingCoverage(records, mask.width, mask.height);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x) {
            const int32_t got = count[static_cast<size_t>(y) * mask.width + x];
            if (got != mask.At(x, y))
                return ::testing::AssertionFailure()
                       << "cell (" << x << ", " << y << ") wound " << got << " times\n"
                       << mask.ToString();
        }
    return ::testing::AssertionSuccess();
}

// A written polygon: axis-parallel edges, no repeated neighbours, no three
// consecutive points on a line, and no two edges crossing (edges may touch or
// run along each other, as a cut's two edges do).
inline ::testing::AssertionResult WellFormed(const Record& record) {
    if (record.box) return ::testing::AssertionSuccess();
    const std::vector<GridPoint>& p = record.points;
    const size_t n = p.size();
    if (n < 4) return ::testing::AssertionFailure() << "too few points: " << record;
    for (size_t i = 0; i < n; ++i) {
        const GridPoint a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
        if (a == b) return ::testing::AssertionFailure() << "repeated point in " << record;
        if (a.x != b.x && a.y != b.y)
            return ::testing::AssertionFailure() << "slanted edge in " << record;
        if ((a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y))
            return ::testing::AssertionFailure()
                   << "collinear (" << b.x << ", " << b.y << ") in " << record;
    }
    // A horizontal and a vertical edge cross when each passes strictly
    // through the other's inside.
    for (size_t i = 0; i < n; ++i) {
        const GridPoint a = p[i], b = p[(i + 1) % n];
        if (a.y != b.y) continue;
        for (size_t j = 0; j < n; ++j) {
            const GridPoint c = p[j], d = p[(j + 1) % n];
            if (c.x != d.x) continue;
            if (std::min(a.x, b.x) < c.x && c.x < std::max(a.x, b.x) && std::min(c.y, d.y) < a.y &&
                a.y < std::max(c.y, d.y))
                return ::testing::AssertionFailure()
                       << "edges cross at (" << c.x << ", " << a.y << ") in " << record;
        }
    }
    return ::testing::AssertionSuccess();
}

inline int64_t VertexCount(const std::vector<Record>& records) {
    int64_t total = 0;
    for (const Record& r : records) total += r.box ? 4 : static_cast<int64_t>(r.points.size());
    return total;
}

// The first cell of a record: below its first point (top-left corner of its
// first cell) for a polygon, the top-left cell of a box.
inline GridPoint FirstCell(const Record& record) {
    if (record.box) return {record.points[0].x, record.points[1].y - 1};
    return {record.points[0].x, record.points[0].y - 1};
}

}  // namespace pixoran::testing
