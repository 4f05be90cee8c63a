// Fuzz target for the polygon tracer.
//
// The input describes a mask and a node budget (layout below). The mask is
// traced by TracePolygons and by its straightforward twin
// TracePolygonsReference, and then:
//   - both write byte-identical CIF text;
//   - both leave the mask all 0 and report every row once, bottom row first;
//   - the records, rasterised again, cover every feature cell exactly once
//     and nothing else;
//   - every record lies in the grid, has axis-parallel edges and at most
//     budget points, and the records come in the order of their seed cells
//     (bottom row first, left to right).
// The same mask's outlines (TraceOutlines, at a limit from the input) and
// rectangles are checked as merged records; TraceOutlinesInRows must write
// the outlines' CIF text byte for byte. The input's bytes, read as grey
// values, give smooth outlines of up to three levels on a grid from the
// input, whole or in pieces: every pixel centre of every band lies inside
// exactly when its value says so, and no two edges of a band cross.
//
// Input layout: byte 0 width (1..kMaxSide), byte 1 height (1..kMaxSide, and
// at most kMaxCells / width, since the straightforward tracer costs cells
// times points),
// bytes 2-3 the budget (200 + value, clamped to 30000; small budgets are
// favoured so that splitting is exercised), byte 4 how cells beyond the given
// bits are filled (0 empty, 1 full, else the bits repeat), then one bit per
// cell, row 0 (the bottom row) first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/output_file.h"
#include "pixoran/geometry/outline_tracer.h"
#include "pixoran/geometry/polygon_tracer.h"
#include "pixoran/geometry/rectangle_merger.h"
#include "pixoran/geometry/smooth_outlines.h"
#include "pixoran/writers/cif_format.h"
#include "polygon_tracer_rules.h"
#include "trace_check.h"

namespace {

constexpr int32_t kMaxSide = 96;
constexpr int32_t kMaxCells = 2304;

using pixoran::fuzz::Fail;

using Tracer = void (*)(uint8_t*, int32_t, int32_t, int32_t, pixoran::GeometrySink&,
                        const pixoran::RowDone&);

class FineCollector final : public pixoran::GeometrySink {
  public:
    std::vector<std::vector<pixoran::FinePoint>> polygons;
    void WriteBox(int32_t, int32_t, int32_t, int32_t) override { Fail("a box in smooth outlines"); }
    void WritePolygon(const pixoran::GridPoint*, int32_t) override {
        Fail("a grid polygon in smooth outlines");
    }
    void WriteFinePolygon(const pixoran::FinePoint* points, int32_t count) override {
        polygons.emplace_back(points, points + count);
    }
};

int SideOf(pixoran::FinePoint a, pixoran::FinePoint b, pixoran::FinePoint c) {
    const __int128 v = static_cast<__int128>(b.x - a.x) * (c.y - a.y) -
                       static_cast<__int128>(b.y - a.y) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

__int128 TwiceArea(const std::vector<pixoran::FinePoint>& p) {
    __int128 sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const pixoran::FinePoint a = p[i], b = p[(i + 1) % p.size()];
        sum += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
    }
    return sum;
}

// Smooth outlines of the input's bytes as a grey field.
void CheckSmooth(const uint8_t* data, size_t size) {
    const int32_t width = data[0] % 24 + 1;
    const int32_t height = data[1] % 24 + 1;
    std::vector<uint8_t> field(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < field.size(); ++i) field[i] = data[5 + i % (size - 5)];
    std::vector<int32_t> levels;
    for (int32_t e = 1 + data[2] % 85; e <= 256 && levels.size() < 1u + data[4] % 3;
         e += 1 + data[3] % 90)
        levels.push_back(e);
    const int64_t unitsX = 20 + data[2] % 200, unitsY = 20 + data[3] % 200;
    const double tolerances[] = {0.05, 0.5, 2, 10};
    const pixoran::SmoothOptions options{tolerances[data[4] >> 6], unitsX, unitsY};
    const int32_t limit = data[4] & 0x20 ? 40 : 0;
    pixoran::SmoothOutlines lines(field.data(), width, height, width, levels, options);
    for (int32_t k = 0; k < static_cast<int32_t>(levels.size()); ++k) {
        FineCollector sink;
        lines.WriteRegion(k - 1, k, limit, sink, levels.size() > 1);
        // Pieces of bands, whose shared outlines may not move, cover the
        // region once: each turns counter-clockwise, and their areas add up
        // to the undivided polygons'.
        if (limit > 0 && levels.size() > 1) {
            FineCollector whole;
            lines.WriteRegion(k - 1, k, 0, whole, levels.size() > 1);
            __int128 wholeArea = 0, piecesArea = 0;
            for (const auto& p : whole.polygons) wholeArea += TwiceArea(p);
            for (const auto& p : sink.polygons) {
                const __int128 area = TwiceArea(p);
                if (area <= 0) Fail("a piece of a smooth outline turns clockwise");
                piecesArea += area;
            }
            if (piecesArea != wholeArea) Fail("pieces of smooth outlines overlap or leave a gap");
        }
        std::vector<std::pair<pixoran::FinePoint, pixoran::FinePoint>> edges;
        for (const auto& p : sink.polygons) {
            for (size_t i = 0; i < p.size(); ++i) edges.emplace_back(p[i], p[(i + 1) % p.size()]);
        }
        // Each centre by its crossings to the right (cuts cancel).
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const double cx = (x + 0.5) * static_cast<double>(unitsX);
                const double cy = (y + 0.5) * static_cast<double>(unitsY);
                int crossings = 0;
                for (const auto& [a, b] : edges) {
                    const auto ay = static_cast<double>(a.y), by = static_cast<double>(b.y);
                    if ((ay > cy) == (by > cy)) continue;
                    if (static_cast<double>(a.x) +
                            (cy - ay) * static_cast<double>(b.x - a.x) / (by - ay) >
                        cx)
                        ++crossings;
                }
                const int v = field[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                    static_cast<size_t>(x)];
                const bool inside = v < levels[static_cast<size_t>(k)] &&
                                    (k == 0 || v >= levels[static_cast<size_t>(k - 1)]);
                if ((crossings % 2 == 1) != inside)
                    Fail("a pixel centre on the wrong side of a smooth outline");
            }
        for (size_t i = 0; i < edges.size(); ++i)
            for (size_t j = i + 1; j < edges.size(); ++j) {
                const auto [p, q] = edges[i];
                const auto [r, t] = edges[j];
                if (SideOf(p, q, r) * SideOf(p, q, t) < 0 && SideOf(r, t, p) * SideOf(r, t, q) < 0)
                    Fail("two edges of smooth outlines cross");
            }
    }
}

std::string Trace(Tracer trace, std::vector<uint8_t>& mask, int32_t width, int32_t height,
                  int32_t budget) {
    pixoran::StringSink sink;
    pixoran::CifWriter writer(sink);
    writer.WriteHeader(1);
    int32_t expectedRow = 0;
    trace(mask.data(), width, height, budget, writer, [&](int32_t row) {
        if (row != expectedRow) Fail("row reported out of order");
        ++expectedRow;
    });
    writer.WriteEnd();
    if (expectedRow != height) Fail("not every row was reported");
    if (std::any_of(mask.begin(), mask.end(), [](uint8_t cell) { return cell != 0; }))
        Fail("the tracer left feature cells in the mask");
    return sink.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int32_t width = data[0] % kMaxSide + 1;
    const int32_t height = data[1] % std::min(kMaxSide, kMaxCells / width) + 1;
    const uint32_t budgetBits = uint32_t{data[2]} | uint32_t{data[3]} << 8;
    // Half the inputs get a budget near the minimum, where polygons split.
    const int32_t budget =
        data[2] & 0x80
            ? static_cast<int32_t>(pixoran::kMinPolygonNodes + (budgetBits >> 8) % 64)
            : std::min<int32_t>(pixoran::kMinPolygonNodes + static_cast<int32_t>(budgetBits),
                                pixoran::kMaxPolygonNodes);
    const uint8_t fill = data[4];
    const uint8_t* bits = data + 5;
    const size_t bitCount = (size - 5) * 8;

    std::vector<uint8_t> mask(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < mask.size(); ++i) {
        if (i < bitCount)
            mask[i] = bits[i / 8] >> (i % 8) & 1;
        else if (fill == 0 || fill == 1 || bitCount == 0)
            mask[i] = fill == 1;
        else
            mask[i] = bits[(i % bitCount) / 8] >> (i % bitCount % 8) & 1;
    }

    std::vector<uint8_t> fastMask = mask;
    std::vector<uint8_t> referenceMask = mask;
    const std::string fast = Trace(pixoran::TracePolygons, fastMask, width, height, budget);
    const std::string reference =
        Trace(pixoran::TracePolygonsReference, referenceMask, width, height, budget);
    if (fast != reference) {
        std::fprintf(stderr, "fast:\n%s\nreference:\n%s\n", fast.c_str(), reference.c_str());
        Fail("the fast and the straightforward tracer disagree");
    }
    pixoran::fuzz::CheckRecords(pixoran::fuzz::ParseRecords(fast), mask, width, height, budget);

    // Outlines: a limit of 4 + (budget bits mod 64), or the budget itself.
    const int32_t limit = data[3] & 0x40 ? 4 + static_cast<int32_t>(budgetBits % 64) : budget;
    {
        std::vector<uint8_t> work = mask;
        pixoran::StringSink sink;
        pixoran::CifWriter writer(sink);
        writer.WriteHeader(1);
        int32_t expectedRow = height - 1;
        pixoran::TraceOutlines(work.data(), width, height, limit, writer, [&](int32_t row) {
            if (row != expectedRow) Fail("outline rows reported out of order");
            --expectedRow;
        });
        writer.WriteEnd();
        if (expectedRow != -1) Fail("not every row was reported by the outline tracer");
        if (std::any_of(work.begin(), work.end(), [](uint8_t cell) { return cell != 0; }))
            Fail("the outline tracer left bytes in the mask");
        pixoran::fuzz::CheckMergedRecords(pixoran::fuzz::ParseRecords(sink.text), mask, width,
                                          height, limit);

        // Told which rows hold cells (as the export run tells it), the tracer
        // skips the others and writes the same records.
        std::vector<uint8_t> rowHasCells(static_cast<size_t>(height), 0);
        for (int32_t y = 0; y < height; ++y)
            rowHasCells[static_cast<size_t>(y)] = std::any_of(
                mask.begin() + static_cast<ptrdiff_t>(y) * width,
                mask.begin() + static_cast<ptrdiff_t>(y + 1) * width, [](uint8_t c) { return c; });
        work = mask;
        pixoran::StringSink inRows;
        pixoran::CifWriter inRowsWriter(inRows);
        inRowsWriter.WriteHeader(1);
        pixoran::TraceOutlinesInRows(work.data(), width, height, limit, inRowsWriter, nullptr,
                                     rowHasCells.data());
        inRowsWriter.WriteEnd();
        if (inRows.text != sink.text) Fail("the outline tracer told the rows with cells disagrees");
    }
    {
        pixoran::StringSink sink;
        pixoran::CifWriter writer(sink);
        writer.WriteHeader(1);
        pixoran::RectangleMerger merger(height, writer);
        for (int32_t y = height - 1; y >= 0; --y) {
            const uint8_t* row = mask.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int32_t x = 0; x < width;) {
                if (!row[x]) {
                    ++x;
                    continue;
                }
                const int32_t s = x;
                while (x < width && row[x]) ++x;
                merger.AddRun(s, x);
            }
            merger.EndRow();
        }
        merger.Finish();
        writer.WriteEnd();
        pixoran::fuzz::CheckMergedRecords(pixoran::fuzz::ParseRecords(sink.text), mask, width,
                                          height, 4);
    }
    if (size > 5) CheckSmooth(data, size);
    return 0;
}
