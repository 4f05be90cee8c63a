#include "pixoran/writers/cif_format.h"

#include <charconv>
#include <cstring>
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

void CifWriter::PutNumber(int64_t value) { next_ = std::to_chars(next_, end_, value).ptr; }

void CifWriter::WriteHeader(int32_t pixelSizeUm) {
    using namespace std::string_view_literals;
    constexpr auto kLine1 = "(CIF written by Lithra Bitmap Import);\r\n"sv;
    constexpr auto kLine2 = "(1 CIF unit = 0.01 micron);\r\n"sv;
    Put(kLine1.data(), kLine1.size());
    Put(kLine2.data(), kLine2.size());
    Ensure(kItemRoom);
    constexpr auto kLine3a = "(Each pixel is converted to an area of "sv;
    std::memcpy(next_, kLine3a.data(), kLine3a.size());
    next_ += kLine3a.size();
    PutNumber(pixelSizeUm);
    *next_++ = ' ';
    *next_++ = 'x';
    *next_++ = ' ';
    PutNumber(pixelSizeUm);
    constexpr auto kLine3b = " microns);\r\nL L1;"sv;
    std::memcpy(next_, kLine3b.data(), kLine3b.size());
    next_ += kLine3b.size();
    edge_ = pixelSizeUm * 100;
    halfEdge_ = edge_ / 2;
    char* p = edgeText_;
    *p++ = ' ';
    p = std::to_chars(p, edgeText_ + sizeof edgeText_, edge_).ptr;
    *p++ = ' ';
    edgeTextSize_ = static_cast<size_t>(p - edgeText_);
}

void CifWriter::WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t dx = x1 > x0 ? int64_t{x1} - x0 : int64_t{x0} - x1;
    const int64_t dy = y1 > y0 ? int64_t{y1} - y0 : int64_t{y0} - y1;
    Ensure(kItemRoom);
    *next_++ = 'B';
    *next_++ = ' ';
    PutNumber(dx * edge_);
    *next_++ = ' ';
    PutNumber(dy * edge_);
    *next_++ = ' ';
    PutNumber((int64_t{x0} + x1) * halfEdge_);
    *next_++ = ' ';
    PutNumber((int64_t{y0} + y1) * halfEdge_);
    *next_++ = ';';
    *next_++ = '\r';
    *next_++ = '\n';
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

void CifWriter::WriteRowRun(int32_t s, int32_t e) {
    Ensure(kItemRoom);
    *next_++ = 'B';
    *next_++ = ' ';
    PutNumber(int64_t{e - s} * edge_);
    std::memcpy(next_, edgeText_, edgeTextSize_);
    next_ += edgeTextSize_;
    PutNumber((int64_t{s} + e) * halfEdge_);
    std::memcpy(next_, rowTail_, rowTailSize_);
    next_ += rowTailSize_;
}

void CifWriter::WritePolygon(const GridPoint* points, int32_t count) {
    Put("P", 1);
    int32_t onLine = 0;
    for (int32_t i = 0; i < count; ++i) {
        Ensure(kItemRoom);
        if (++onLine > 4) {
            *next_++ = '\r';
            *next_++ = '\n';
            onLine = 0;
        }
        *next_++ = ' ';
        PutNumber(int64_t{points[i].x} * edge_);
        *next_++ = ' ';
        PutNumber(int64_t{points[i].y} * edge_);
    }
    Put(";\r\n", 3);
}

void CifWriter::WriteEnd() {
    Put("E\r\n", 3);
    Drain();
}

}  // namespace pixoran
