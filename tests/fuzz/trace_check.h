// Checks of traced CIF records for the fuzz targets: the records read back in
// grid units and rasterised again. Kept free of any test framework, since a
// fuzz target reports a fault by aborting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pixoran/writers/cif_format.h"

namespace pixoran::fuzz {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One record in grid units. A box keeps its lower-left and upper-right corner.
struct Record {
    bool box = false;
    std::vector<GridPoint> points;
};

// The records of a CIF text written with pixel size 1 um (PixelEdge 100).
inline std::vector<Record> ParseRecords(const std::string& text) {
    std::vector<Record> records;
    const size_t layer = text.find("L L1;");
    if (layer == std::string::npos) Fail("no layer command");
    std::istringstream statements(text.substr(layer + 5));
    std::string statement;
    bool ended = false;
    while (std::getline(statements, statement, ';')) {
        std::istringstream in(statement);
        std::string command;
        if (!(in >> command)) continue;
        if (command == "E") {
            ended = true;
            break;
        }
        std::vector<int64_t> numbers;
        for (int64_t number; in >> number;) {
            if (number % 50 != 0) Fail("a coordinate is not on the half-pixel grid");
            numbers.push_back(number);
        }
        if (command == "B" && numbers.size() == 4) {
            const int64_t length = numbers[0], height = numbers[1], cx = numbers[2],
                          cy = numbers[3];
            if (length <= 0 || height <= 0 || length % 100 != 0 || height % 100 != 0)
                Fail("bad box extents");
            records.push_back(Record{true,
                                     {{static_cast<int32_t>((2 * cx - length) / 200),
                                       static_cast<int32_t>((2 * cy - height) / 200)},
                                      {static_cast<int32_t>((2 * cx + length) / 200),
                                       static_cast<int32_t>((2 * cy + height) / 200)}}});
        } else if (command == "P" && numbers.size() >= 8 && numbers.size() % 2 == 0) {
            Record record;
            for (size_t i = 0; i < numbers.size(); i += 2) {
                if (numbers[i] % 100 != 0 || numbers[i + 1] % 100 != 0)
                    Fail("polygon point off the grid");
                record.points.push_back({static_cast<int32_t>(numbers[i] / 100),
                                         static_cast<int32_t>(numbers[i + 1] / 100)});
            }
            records.push_back(std::move(record));
        } else {
            std::fprintf(stderr, "record: %s\n", statement.c_str());
            Fail("unexpected record");
        }
    }
    if (!ended) Fail("no end command");
    return records;
}

// Every feature cell of `mask` (row 0 at the bottom) covered exactly once;
// records inside the grid, rectilinear, within the budget and in seed order.
inline void CheckRecords(const std::vector<Record>& records, const std::vector<uint8_t>& mask,
                         int32_t width, int32_t height, int32_t budget) {
    std::vector<int32_t> count(mask.size(), 0);
    std::vector<uint8_t> crossings;
    int64_t lastSeed = -1;
    for (const Record& record : records) {
        for (const GridPoint& p : record.points)
            if (p.x < 0 || p.y < 0 || p.x > width || p.y > height)
                Fail("record point outside the grid");
        // The first point is the seed's lower-left corner for both forms.
        const int64_t seed = int64_t{record.points[0].y} * (width + 1) + record.points[0].x;
        if (seed <= lastSeed) Fail("records not in the order of their seed cells");
        lastSeed = seed;
        if (record.box) {
            for (int32_t y = record.points[0].y; y < record.points[1].y; ++y)
                for (int32_t x = record.points[0].x; x < record.points[1].x; ++x)
                    ++count[static_cast<size_t>(y) * width + x];
            continue;
        }
        if (static_cast<int64_t>(record.points.size()) > budget)
            Fail("polygon over the node budget");
        // Even-odd rule on cell centres: a slit's two edges cancel.
        crossings.assign(static_cast<size_t>(width + 1) * height, 0);
        const size_t n = record.points.size();
        for (size_t i = 0; i < n; ++i) {
            const GridPoint a = record.points[i];
            const GridPoint b = record.points[(i + 1) % n];
            if (a.x != b.x && a.y != b.y) Fail("polygon edge not axis-parallel");
            if (a.x != b.x) continue;
            for (int32_t y = std::min(a.y, b.y); y < std::max(a.y, b.y); ++y)
                crossings[static_cast<size_t>(y) * (width + 1) + a.x] ^= 1;
        }
        for (int32_t y = 0; y < height; ++y) {
            uint8_t inside = 0;
            for (int32_t x = 0; x < width; ++x) {
                inside ^= crossings[static_cast<size_t>(y) * (width + 1) + x];
                if (inside) ++count[static_cast<size_t>(y) * width + x];
            }
            if (inside ^ crossings[static_cast<size_t>(y) * (width + 1) + width])
                Fail("polygon outline not closed");
        }
    }
    for (size_t i = 0; i < mask.size(); ++i)
        if (count[i] != mask[i]) {
            std::fprintf(stderr, "cell (%d, %d) covered %d times, want %d\n",
                         static_cast<int>(i % width), static_cast<int>(i / width), count[i],
                         mask[i]);
            Fail("records do not cover the mask exactly once");
        }
}

// Merged geometry (outlines, rectangles): every feature cell covered exactly
// once by winding number (a region wound twice or a hole wound the wrong way
// shows), polygons rectilinear, within `limit` points, with no repeated
// neighbours, no three consecutive points on a line and no crossing edges.
inline void CheckMergedRecords(const std::vector<Record>& records, const std::vector<uint8_t>& mask,
                               int32_t width, int32_t height, int32_t limit) {
    std::vector<int32_t> count(mask.size(), 0);
    std::vector<int32_t> winding;
    for (const Record& record : records) {
        for (const GridPoint& p : record.points)
            if (p.x < 0 || p.y < 0 || p.x > width || p.y > height)
                Fail("record point outside the grid");
        if (record.box) {
            for (int32_t y = record.points[0].y; y < record.points[1].y; ++y)
                for (int32_t x = record.points[0].x; x < record.points[1].x; ++x)
                    ++count[static_cast<size_t>(y) * width + x];
            continue;
        }
        const std::vector<GridPoint>& p = record.points;
        const size_t n = p.size();
        if (static_cast<int64_t>(n) > limit) Fail("polygon over the vertex limit");
        for (size_t i = 0; i < n; ++i) {
            const GridPoint a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
            if (a == b) Fail("repeated point");
            if (a.x != b.x && a.y != b.y) Fail("polygon edge not axis-parallel");
            if ((a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y)) Fail("collinear points");
        }
        for (size_t i = 0; i < n; ++i) {
            const GridPoint a = p[i], b = p[(i + 1) % n];
            if (a.y != b.y) continue;
            for (size_t j = 0; j < n; ++j) {
                const GridPoint c = p[j], d = p[(j + 1) % n];
                if (c.x == d.x && std::min(a.x, b.x) < c.x && c.x < std::max(a.x, b.x) &&
                    std::min(c.y, d.y) < a.y && a.y < std::max(c.y, d.y))
                    Fail("polygon edges cross");
            }
        }
        // Winding number on cell centres: an edge going down adds one to the
        // cells on its right (counter-clockwise outlines), going up takes one.
        winding.assign(static_cast<size_t>(width + 1) * height, 0);
        for (size_t i = 0; i < n; ++i) {
            const GridPoint a = p[i], b = p[(i + 1) % n];
            if (a.x != b.x) continue;
            for (int32_t y = std::min(a.y, b.y); y < std::max(a.y, b.y); ++y)
                winding[static_cast<size_t>(y) * (width + 1) + a.x] += b.y < a.y ? 1 : -1;
        }
        for (int32_t y = 0; y < height; ++y) {
            int32_t w = 0;
            for (int32_t x = 0; x < width; ++x) {
                w += winding[static_cast<size_t>(y) * (width + 1) + x];
                count[static_cast<size_t>(y) * width + x] += w;
            }
            if (w + winding[static_cast<size_t>(y) * (width + 1) + width] != 0)
                Fail("polygon outline not closed");
        }
    }
    for (size_t i = 0; i < mask.size(); ++i)
        if (count[i] != mask[i]) {
            std::fprintf(stderr, "cell (%d, %d) covered %d times, want %d\n",
                         static_cast<int>(i % width), static_cast<int>(i / width), count[i],
                         mask[i]);
            Fail("merged records do not cover the mask exactly once");
        }
}

}  // namespace pixoran::fuzz
