// The rules of the tracer and its straightforward form. TracePolygons, the
// form the export uses, lives in polygon_tracer_fast.cpp.
#include "pixoran/geometry/polygon_tracer.h"

#include "polygon_tracer_cells.h"
#include "polygon_tracer_rules.h"

namespace pixoran {

using tracer::CellIndex;

bool FillNotch(GridPoint* points, int32_t& count, uint8_t* mask, int32_t width,
               int32_t /*height*/) {
    // The two triples across the seam are left out: the seam never moves.
    tracer::ByteCells cells{mask, static_cast<size_t>(width)};
    return tracer::FillFirstNotch(points, count, cells);
}

bool GrowEdge(GridPoint* points, int32_t& count, uint8_t* mask, int32_t width, int32_t height) {
    // The seam (last point to first) is the seed's left side and never grows.
    tracer::ByteCells cells{mask, static_cast<size_t>(width)};
    return tracer::GrowFirstEdge(points, count, cells, width, height);
}

void InsertStep(GridPoint* points, int32_t& count, int32_t index, GridPoint first,
                GridPoint second) {
    tracer::OpenStep(points, count, index);
    points[index + 1] = first;
    points[index + 2] = second;
    count += 2;
}

void RemoveDuplicates(GridPoint* points, int32_t& count) {
    const int32_t n = count;
    int32_t written = 0;
    int32_t r = 0;
    while (r < n) {
        const GridPoint p = points[r];
        if (r + 1 < n && points[r + 1] == p) {
            r += 2;
        } else if (r + 2 < n && points[r + 2] == p) {
            r += 3;  // the spike p, q, p collapses to p
        } else {
            r += 1;
        }
        points[written++] = p;  // written <= r: nothing unread is overwritten
    }
    count = written;
    if (count >= 2 && points[count - 1] == points[0]) count -= 1;
    if (count >= 3 && points[count - 2] == points[0]) count -= 2;
}

void MergeCollinear(GridPoint* points, int32_t& count) {
    RemoveDuplicates(points, count);
    tracer::MergeRuns(points, count);
}

namespace tracer {

void MergeRuns(GridPoint* points, int32_t& count) {
    const int32_t n = count;
    int32_t written = 0;
    int32_t r = 0;
    while (r < n) {
        const GridPoint p = points[r];
        int32_t s = r + 1;
        if (s < n) {
            if (p.x == points[s].x) {
                const bool up = points[s].y >= p.y;
                while (s + 1 < n && points[s + 1].x == p.x &&
                       (up ? points[s + 1].y >= points[s].y : points[s + 1].y <= points[s].y))
                    ++s;
            } else if (p.y == points[s].y) {
                const bool right = !(p.x > points[s].x);
                while (s + 1 < n && points[s + 1].y == p.y &&
                       (right ? points[s + 1].x >= points[s].x : points[s + 1].x <= points[s].x))
                    ++s;
            }
        }
        points[written++] = p;
        r = s;
    }
    count = written;
}

void WriteTraced(GridPoint* points, int32_t& count, GeometrySink& sink, bool clean) {
    if (clean)
        MergeRuns(points, count);
    else
        MergeCollinear(points, count);
    if (count == 4)
        sink.WriteBox(points[0].x, points[0].y, points[2].x, points[2].y);
    else
        sink.WritePolygon(points, count);
}

}  // namespace tracer

void TracePolygonsReference(uint8_t* mask, int32_t width, int32_t height, int32_t maxPolygonNodes,
                            GeometrySink& sink, const RowDone& rowDone) {
    // One list for the whole pass; the stop rule keeps the count at most
    // budget - 1, so an insertion always finds its two places.
    tracer::PointBuffer list(maxPolygonNodes);
    GridPoint* points = list.Points();
    tracer::ByteCells cells{mask, static_cast<size_t>(width)};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (!cells.Test(CellIndex(x, y, cells.pitch))) continue;
            int32_t count = tracer::PlaceSeed(points, x, y, cells);
            bool absorbed;
            do {
                absorbed = FillNotch(points, count, mask, width, height) ||
                           GrowEdge(points, count, mask, width, height);
                RemoveDuplicates(points, count);
            } while (absorbed && count < maxPolygonNodes - 2);
            tracer::WriteTraced(points, count, sink, false);
        }
        if (rowDone) rowDone(y);
    }
}

}  // namespace pixoran
