// Helpers for the tracer tests: masks drawn from text, the tracer's records
// read back from the CIF text in grid units, and a rasteriser that turns the
// records back into cell coverage counts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pixoran/core/output_file.h"
#include "pixoran/geometry/polygon_tracer.h"
#include "pixoran/writers/cif_format.h"

namespace pixoran::testing {

// A mask of width × height cells, row 0 at the bottom as the tracer sees it.
struct Mask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> cells;

    Mask() = default;
    Mask(int32_t w, int32_t h) : width(w), height(h), cells(static_cast<size_t>(w) * h, 0) {}

    uint8_t& At(int32_t x, int32_t y) { return cells[static_cast<size_t>(y) * width + x]; }
    uint8_t At(int32_t x, int32_t y) const { return cells[static_cast<size_t>(y) * width + x]; }
    bool Empty() const {
        return std::all_of(cells.begin(), cells.end(), [](uint8_t c) { return c == 0; });
    }

    // Rows given top row first, as pictures are drawn: '#' is a feature cell.
    static Mask FromRows(const std::vector<std::string>& rows) {
        Mask mask(rows.empty() ? 0 : static_cast<int32_t>(rows[0].size()),
                  static_cast<int32_t>(rows.size()));
        for (int32_t r = 0; r < mask.height; ++r)
            for (int32_t x = 0; x < mask.width; ++x)
                mask.At(x, mask.height - 1 - r) =
                    rows[static_cast<size_t>(r)][static_cast<size_t>(x)] == '#';
        return mask;
    }

    static Mask Full(int32_t w, int32_t h) {
        Mask mask(w, h);
        std::fill(mask.cells.begin(), mask.cells.end(), uint8_t{1});
        return mask;
    }

    std::string ToString() const {
        std::string text;
        for (int32_t y = height - 1; y >= 0; --y) {
            for (int32_t x = 0; x < width; ++x) text += At(x, y) ? '#' : '.';
            text += '\n';
        }
        return text;
    }
};

// One record in grid units. A box keeps its two corners as points 0 and 1
// (lower-left, upper-right).
struct Record {
    bool box = false;
    std::vector<GridPoint> points;
    friend bool operator==(const Record&, const Record&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Record& record) {
    out << (record.box ? "box" : "polygon");
    for (const GridPoint& p : record.points) out << " (" << p.x << ", " << p.y << ")";
    return out;
}

inline Record Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return Record{true, {{x0, y0}, {x1, y1}}};
}
inline Record Polygon(std::vector<GridPoint> points) { return Record{false, std::move(points)}; }

// The records of a CIF text written with PixelEdge 100 (pixel size 1 um).
inline std::vector<Record> ParseRecords(const std::string& text) {
    std::vector<Record> records;
    const size_t layer = text.find("L L1;");
    if (layer == std::string::npos) {
        ADD_FAILURE() << "no layer command in\n" << text;
        return records;
    }
    // Every record ends in ";": split there, then read each by its letter.
    std::istringstream statements(text.substr(layer + 5));
    std::string statement;
    while (std::getline(statements, statement, ';')) {
        std::istringstream in(statement);
        std::string command;
        if (!(in >> command) || command == "E") break;
        std::vector<int64_t> numbers;
        for (int64_t number; in >> number;) numbers.push_back(number);
        if (command == "B" && numbers.size() == 4) {
            // Corners: centre ± half the extent, in CIF units of 100 per cell.
            const int64_t length = numbers[0], width = numbers[1], cx = numbers[2], cy = numbers[3];
            records.push_back(Box(static_cast<int32_t>((cx * 2 - length) / 200),
                                  static_cast<int32_t>((cy * 2 - width) / 200),
                                  static_cast<int32_t>((cx * 2 + length) / 200),
                                  static_cast<int32_t>((cy * 2 + width) / 200)));
        } else if (command == "P" && numbers.size() % 2 == 0) {
            Record record;
            for (size_t i = 0; i < numbers.size(); i += 2)
                record.points.push_back(GridPoint{static_cast<int32_t>(numbers[i] / 100),
                                                  static_cast<int32_t>(numbers[i + 1] / 100)});
            records.push_back(std::move(record));
        } else {
            ADD_FAILURE() << "unexpected record \"" << statement << "\"";
            break;
        }
    }
    return records;
}

using Tracer = void (*)(uint8_t*, int32_t, int32_t, int32_t, GeometrySink&, const RowDone&);

// Runs `trace` over a copy of `mask` with PixelEdge 100; gives the CIF text,
// and leaves the traced copy in `after` and the rows reported in `rows`.
inline std::string TraceText(Tracer trace, const Mask& mask, int32_t budget, Mask* after = nullptr,
                             std::vector<int32_t>* rows = nullptr) {
    Mask work = mask;
    StringSink sink;
    CifWriter writer(sink);
    writer.WriteHeader(1);
    std::vector<int32_t> reported;
    trace(work.cells.data(), work.width, work.height, budget, writer,
          [&](int32_t row) { reported.push_back(row); });
    writer.WriteEnd();
    if (after) *after = std::move(work);
    if (rows) *rows = std::move(reported);
    return sink.text;
}

// How often each cell is covered by the records: boxes by their rectangle,
// polygons by the even-odd rule on cell centres (a slit's two edges cancel).
inline std::vector<int32_t> Coverage(const std::vector<Record>& records, int32_t width,
                                     int32_t height) {
    std::vector<int32_t> count(static_cast<size_t>(width) * height, 0);
    auto cover = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            ADD_FAILURE() << "record covers cell (" << x << ", " << y << ") outside the grid";
            return;
        }
        ++count[static_cast<size_t>(y) * width + x];
    };
    std::vector<uint8_t> crossings;
    for (const Record& record : records) {
        if (record.box) {
            for (int32_t y = record.points[0].y; y < record.points[1].y; ++y)
                for (int32_t x = record.points[0].x; x < record.points[1].x; ++x) cover(x, y);
            continue;
        }
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (const GridPoint& p : record.points) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        const int32_t w = x1 - x0 + 1;
        crossings.assign(static_cast<size_t>(w) * (y1 - y0), 0);
        const size_t n = record.points.size();
        for (size_t i = 0; i < n; ++i) {
            const GridPoint a = record.points[i];
            const GridPoint b = record.points[(i + 1) % n];
            if (a.x != b.x && a.y != b.y) ADD_FAILURE() << "edge not axis-parallel in " << record;
            if (a.x != b.x) continue;
            for (int32_t y = std::min(a.y, b.y); y < std::max(a.y, b.y); ++y)
                crossings[static_cast<size_t>(y - y0) * w + (a.x - x0)] ^= 1;
        }
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t inside = 0;
            for (int32_t x = x0; x < x1; ++x) {
                inside ^= crossings[static_cast<size_t>(y - y0) * w + (x - x0)];
                if (inside) cover(x, y);
            }
        }
    }
    return count;
}

// Every feature cell of `mask` covered exactly once by `records`, nothing else.
inline ::testing::AssertionResult CoversExactly(const std::vector<Record>& records,
                                                const Mask& mask) {
    const std::vector<int32_t> count = Coverage(records, mask.width, mask.height);
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x) {
            const int32_t want = mask.At(x, y);
            const int32_t got = count[static_cast<size_t>(y) * mask.width + x];
            if (got != want)
                return ::testing::AssertionFailure() << "cell (" << x << ", " << y << ") covered "
                                                     << got << " times, want " << want << "\n"
                                                     << mask.ToString();
        }
    return ::testing::AssertionSuccess();
}

}  // namespace pixoran::testing
