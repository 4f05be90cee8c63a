/*
 * Turns boxes, pixel rows and polygons into CIF text, gathered in one large buffer and passed to
 * the sink when Drain runs. A header call has to come first, since it sets the edges and layer
 * names that later calls use. Boxes are written with their centre, which must be a whole unit;
 * where it would not be, a pixel box goes out as a polygon of its corners. Texts of numbers that
 * recur are cached, and those caches hold only for the edges and origin they were made with.
 */
#include "pixoran/writers/cif_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>

namespace pixoran {

namespace {
constexpr size_t kBufferSize = size_t{1} << 18;
// Room for the longest single item: a box record or one polygon point.
constexpr size_t kItemRoom = 128;
}  // namespace

CifWriter::CifWriter(OutputSink& sink)
    : sink_(sink),
      buffer_(new char[kBufferSize]),
      next_(buffer_.get()),
      end_(buffer_.get() + kBufferSize) {}

void CifWriter::Drain() {
    sink_.Write(buffer_.get(), static_cast<size_t>(next_ - buffer_.get()));
    next_ = buffer_.get();
}

void CifWriter::Flush() { Drain(); }

void CifWriter::Put(const char* text, size_t size) {
    Ensure(size);
    std::memcpy(next_, text, size);
    next_ += size;
}

// Does not ask for room itself: the caller must have called Ensure, as an int64_t can take 20
// characters.
void CifWriter::PutNumber(int64_t value) { next_ = std::to_chars(next_, end_, value).ptr; }

void CifWriter::PutComments(const std::string& pixelX, const std::string& pixelY) {
    using namespace std::string_view_literals;
    constexpr auto kLine1 = "(CIF written by Lithra Bitmap Import);\r\n"sv;
    constexpr auto kLine2 = "(1 CIF unit = 0.01 micron);\r\n"sv;
    constexpr auto kLine3a = "(Each pixel is converted to an area of "sv;
    constexpr auto kLine3b = " microns);\r\n"sv;
    Put(kLine1.data(), kLine1.size());
    Put(kLine2.data(), kLine2.size());
    Put(kLine3a.data(), kLine3a.size());
    Put(pixelX.data(), pixelX.size());
    Put(" x ", 3);
    Put(pixelY.data(), pixelY.size());
    Put(kLine3b.data(), kLine3b.size());
}

void CifWriter::SetEdges(int64_t edgeX, int64_t edgeY) {
    edgeX_ = edgeX;
    edgeY_ = edgeY;
    halfEdgeX_ = edgeX / 2;
    // With both edges even, (x0 + x1) * edge is even for any box, so its centre is whole and rows
    // can skip the test.
    evenEdges_ = edgeX % 2 == 0 && edgeY % 2 == 0;
    char* p = edgeText_;
    *p++ = ' ';
    p = std::to_chars(p, edgeText_ + sizeof edgeText_, edgeY_).ptr;
    *p++ = ' ';
    edgeTextSize_ = static_cast<size_t>(p - edgeText_);
    boxYKnown_ = false;
    xNumbers_.Clear();
    yNumbers_.Clear();
    widths_.Clear();
}

void CifWriter::WriteHeader(int32_t pixelSizeUm) {
    const std::string size = std::to_string(pixelSizeUm);
    PutComments(size, size);
    SetEdges(int64_t{pixelSizeUm} * 100, int64_t{pixelSizeUm} * 100);
    layers_ = {LayoutLayer{}};
    SelectLayer(0);
}

void CifWriter::WriteHeader(const LayoutPlan& plan) {
    PutComments(MicrometreText(plan.pixelNmX), MicrometreText(plan.pixelNmY));
    SetEdges(plan.edgeX, plan.edgeY);
    originX_ = plan.originX;
    originY_ = plan.originY;
    // These texts have the origin worked into them, so a change of origin makes them wrong;
    // widths_ is filled with origin 0 and may stay.
    boxYKnown_ = false;
    xNumbers_.Clear();
    yNumbers_.Clear();
    layers_ = plan.layers;
}

void CifWriter::SelectLayer(int32_t index) {
    const std::string& name = layers_.at(static_cast<size_t>(index)).cifName;
    Put("L ", 2);
    Put(name.data(), name.size());
    Put(";", 1);
}

void CifWriter::PutCornerPolygon(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const GridPoint corners[] = {
        {static_cast<int32_t>(std::min(x0, x1)), static_cast<int32_t>(std::min(y0, y1))},
        {static_cast<int32_t>(std::max(x0, x1)), static_cast<int32_t>(std::min(y0, y1))},
        {static_cast<int32_t>(std::max(x0, x1)), static_cast<int32_t>(std::max(y0, y1))},
        {static_cast<int32_t>(std::min(x0, x1)), static_cast<int32_t>(std::max(y0, y1))}};
    WritePolygon(corners, 4);
}

// A coordinate has one slot, shared with those kSlots apart, and a miss overwrites it. Edge and
// origin are not part of the key, so Clear must follow a change of either. Coordinate 3 with edge
// 200 and origin -400 gives a space and 200, size 4.
inline char* CifWriter::NumberCache::Put(char* out, int32_t coordinate, int64_t edge,
                                         int64_t origin) {
    const size_t slot = static_cast<uint32_t>(coordinate) % kSlots;
    if (key[slot] != coordinate) {
        key[slot] = coordinate;
        text[slot][0] = ' ';
        size[slot] = static_cast<uint8_t>(
            std::to_chars(text[slot] + 1, text[slot] + kRoom, coordinate * edge + origin).ptr -
            text[slot]);
    }
    // Copies the full kRoom bytes whatever the length, so out needs that much space; what lies
    // past the size is overwritten by the next item.
    std::memcpy(out, text[slot], kRoom);
    return out + size[slot];
}

void CifWriter::WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t dx = x1 > x0 ? int64_t{x1} - x0 : int64_t{x0} - x1;
    // Twice the centre, relative to the origin: odd when it falls on a half unit.
    const int64_t centreX2 = (int64_t{x0} + x1) * edgeX_;
    const int64_t centreY2 = (int64_t{y0} + y1) * edgeY_;
    // A pixel of edge 25 from 0 to 1 has a doubled centre of 25, hence a centre of 12.5, so it
    // goes out as a polygon.
    if (!evenEdges_ && ((centreX2 | centreY2) & 1) != 0) {
        PutCornerPolygon(x0, y0, x1, y1);
        return;
    }
    // Boxes come in rows (merged rectangles and outlines end theirs row by
    // row): the text of their height and centre y is made once per span.
    if (!boxYKnown_ || y0 != boxY0_ || y1 != boxY1_) {
        boxYKnown_ = true;
        const int64_t dy = y1 > y0 ? int64_t{y1} - y0 : int64_t{y0} - y1;
        boxY0_ = y0;
        boxY1_ = y1;
        char* p = boxMiddle_;
        *p++ = ' ';
        p = std::to_chars(p, boxMiddle_ + sizeof boxMiddle_, dy * edgeY_).ptr;
        *p++ = ' ';
        boxMiddleSize_ = static_cast<size_t>(p - boxMiddle_);
        p = boxTail_;
        *p++ = ' ';
        p = std::to_chars(p, boxTail_ + sizeof boxTail_, centreY2 / 2 + originY_).ptr;
        *p++ = ';';
        *p++ = '\r';
        *p++ = '\n';
        boxTailSize_ = static_cast<size_t>(p - boxTail_);
    }
    Ensure(kItemRoom);
    *next_++ = 'B';
    // The difference of two int32_t values can exceed int32_t, which the cache key cannot hold;
    // such widths are formatted directly.
    if (dx <= INT32_MAX) {
        next_ = widths_.Put(next_, static_cast<int32_t>(dx), edgeX_, 0);
    } else {
        *next_++ = ' ';
        PutNumber(dx * edgeX_);
    }
    std::memcpy(next_, boxMiddle_, sizeof boxMiddle_);
    next_ += boxMiddleSize_;
    PutNumber(centreX2 / 2 + originX_);
    std::memcpy(next_, boxTail_, sizeof boxTail_);
    next_ += boxTailSize_;
}

void CifWriter::WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) {
    if (!evenEdges_) {
        for (int32_t i = 0; i < count; ++i) WriteBox(runs[i].start, y, runs[i].end, y + 1);
        return;
    }
    if (count == 0) return;
    // The centre is whole because edgeY_ is even here: row 2 with edge 30 and origin 0 gives 60 +
    // 15 = 75.
    BeginRow(static_cast<int32_t>(originY_ + int64_t{y} * edgeY_ + edgeY_ / 2));
    for (int32_t i = 0; i < count; ++i) WriteRowRun(runs[i].start, runs[i].end);
}

void CifWriter::BeginRow(int32_t centreY) {
    char* p = rowTail_;
    *p++ = ' ';
    p = std::to_chars(p, rowTail_ + sizeof rowTail_, centreY).ptr;
    *p++ = ';';
    *p++ = '\r';
    *p++ = '\n';
    rowTailSize_ = static_cast<size_t>(p - rowTail_);
}

// Relies on BeginRow for the row's tail and on even edges for halfEdgeX_. A run from 2 to 5 with
// edge 20 is 60 wide with its centre at 7 * 10 = 70, plus the origin.
void CifWriter::WriteRowRun(int32_t s, int32_t e) {
    Ensure(kItemRoom);
    *next_++ = 'B';
    *next_++ = ' ';
    PutNumber(int64_t{e - s} * edgeX_);
    std::memcpy(next_, edgeText_, edgeTextSize_);
    next_ += edgeTextSize_;
    PutNumber((int64_t{s} + e) * halfEdgeX_ + originX_);
    std::memcpy(next_, rowTail_, rowTailSize_);
    next_ += rowTailSize_;
}

template <typename PutPoint>
void CifWriter::PutPolygon(int32_t count, PutPoint putPoint) {
    Put("P", 1);
    int32_t onLine = 0;
    for (int32_t i = 0; i < count; ++i) {
        Ensure(kItemRoom);
        // The count restarts at 0 before the point is written, so the first line takes four points
        // and later ones up to five: breaks come before points 5, 10 and 15.
        if (++onLine > 4) {
            *next_++ = '\r';
            *next_++ = '\n';
            onLine = 0;
        }
        putPoint(i);
    }
    Put(";\r\n", 3);
}

void CifWriter::WritePolygon(const GridPoint* points, int32_t count) {
    PutPolygon(count, [&](int32_t i) {
        next_ = xNumbers_.Put(next_, points[i].x, edgeX_, originX_);
        next_ = yNumbers_.Put(next_, points[i].y, edgeY_, originY_);
    });
}

void CifWriter::WriteFinePolygon(const FinePoint* points, int32_t count) {
    PutPolygon(count, [&](int32_t i) {
        *next_++ = ' ';
        PutNumber(originX_ + points[i].x);
        *next_++ = ' ';
        PutNumber(originY_ + points[i].y);
    });
}

void CifWriter::WriteFineBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    // Expects x0 <= x1 and y0 <= y1, since the sizes below are plain differences. A side from 0 to
    // 3 has the odd sum 3, so that box goes to the base class.
    if (((x0 + x1) | (y0 + y1)) & 1) {
        GeometrySink::WriteFineBox(x0, y0, x1, y1);
        return;
    }
    Ensure(kItemRoom);
    *next_++ = 'B';
    for (const int64_t value :
         {x1 - x0, y1 - y0, originX_ + (x0 + x1) / 2, originY_ + (y0 + y1) / 2}) {
        *next_++ = ' ';
        PutNumber(value);
    }
    Put(";\r\n", 3);
}

void CifWriter::NumberCache::Clear() { std::fill(std::begin(key), std::end(key), kNoKey); }

void CifWriter::WriteEnd() {
    Put("E\r\n", 3);
    // Without this the last part of the text would stay in the buffer.
    Drain();
}

}  // namespace pixoran
