/*
 * Turns boxes, polygons and halftone dots into GDSII records, gathered in one buffer that Drain
 * hands to the sink. WriteHeader comes first and leaves the top structure open; SelectLayer then
 * prepares the element head that boundaries copy. Dots take a longer path: DefineFineCell keeps
 * the shape, PlaceFineCell holds its placements, and WritePlacements chooses by size in bytes
 * between flat copies and references. The structures referred to gather in cells_ until Finish
 * closes the top one, appends them and ends the library.
 */
#include "pixoran/writers/gdsii_format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dot_cells.h"
#include "gdsii_encoding.h"
#include "outline_points.h"
#include "pixoran/core/errors.h"

namespace pixoran {

using namespace gdsii;

namespace {
constexpr size_t kBufferSize = size_t{1} << 18;
// Room for the largest record: an XY of 8191 points.
constexpr size_t kRecordRoom = 4 + 8 * static_cast<size_t>(kMaxXyPoints) + 64;
// One record must fit in the buffer even when it has just been emptied.
static_assert(kRecordRoom < kBufferSize);
// 64 bytes: the 16-byte element head, the XY header, five points of 8 bytes (the first repeated to
// close) and ENDEL.
constexpr size_t kBoxElementSize = 16 + 4 + 5 * 8 + 4;
// Placements of dots by reference held before they are written (20 bytes
// each): the dots' cells are chosen over as many.
constexpr size_t kHeldPlacements = size_t{1} << 20;

// Puts 24 bytes, six 16-bit fields twice, which with the 4-byte header make the 28 that callers
// give as the record's length.
uint8_t* PutDate(uint8_t* p, const LayoutDate& date) {
    const int16_t fields[] = {date.year, date.month, date.day, date.hour, date.minute, date.second};
    // Last modification, then last access: both the export time.
    for (int twice = 0; twice < 2; ++twice)
        for (int16_t field : fields) p = PutU16(p, static_cast<uint16_t>(field));
    return p;
}
}  // namespace

// next_ and end_ are computed from buffer_, so the class has to declare buffer_ before them:
// members are initialised in declaration order.
GdsWriter::GdsWriter(OutputSink& sink)
    : sink_(sink),
      buffer_(new uint8_t[kBufferSize]),
      next_(buffer_.get()),
      end_(buffer_.get() + kBufferSize) {
    std::memset(elementHead_, 0, sizeof elementHead_);
}

// Writes nothing: bytes still in the buffer reach the sink only through Finish.
GdsWriter::~GdsWriter() = default;

// Rewinds next_ to the start of the buffer, so a write position taken earlier no longer holds.
void GdsWriter::Drain() {
    sink_.Write(reinterpret_cast<const char*>(buffer_.get()),
                static_cast<size_t>(next_ - buffer_.get()));
    next_ = buffer_.get();
}

void GdsWriter::WriteHeader(const LayoutPlan& plan) {
    edgeX_ = plan.edgeX;
    edgeY_ = plan.edgeY;
    originX_ = plan.originX;
    originY_ = plan.originY;
    layers_ = plan.layers;
    date_ = plan.date;
    names_ = std::make_unique<DotCellNames>(plan.cellName);
    // The fixed parts of these records take 94 bytes, which leaves 162 for the padded cell name.
    Ensure(256);
    uint8_t* p = next_;
    p = PutRecord(p, 6, kHeader);
    p = PutU16(p, 600);
    p = PutDate(PutRecord(p, 28, kBgnLib), plan.date);
    p = PutString(p, kLibName, "LIB", 3);
    p = PutRecord(p, 20, kUnits);
    std::memcpy(p, kUserUnitReal, 8);
    std::memcpy(p + 8, kMetreUnitReal, 8);
    p += 16;
    p = PutDate(PutRecord(p, 28, kBgnStr), plan.date);
    p = PutString(p, kStrName, plan.cellName.data(), plan.cellName.size());
    next_ = p;
}

// Builds the 16 bytes that open each boundary: BOUNDARY (4), LAYER (6) and DATATYPE (6). An index
// outside the plan's layers throws std::out_of_range.
void GdsWriter::SelectLayer(int32_t index) {
    const LayoutLayer& layer = layers_.at(static_cast<size_t>(index));
    uint8_t* p = PutRecord(elementHead_, 4, kBoundary);
    p = PutU16(PutRecord(p, 6, kLayer), static_cast<uint16_t>(layer.layer));
    PutU16(PutRecord(p, 6, kDatatype), static_cast<uint16_t>(layer.datatype));
}

// Writes exactly kBoxElementSize bytes, counter-clockwise from the lower left corner and back to
// it. The caller provides the room; WriteRowRuns passes a local array instead of the buffer.
uint8_t* GdsWriter::PutBoundary(uint8_t* p, int32_t left, int32_t bottom, int32_t right,
                                int32_t top) {
    std::memcpy(p, elementHead_, 16);
    p = PutRecord(p + 16, 4 + 5 * 8, kXy);
    p = PutI32(PutI32(p, left), bottom);
    p = PutI32(PutI32(p, right), bottom);
    p = PutI32(PutI32(p, right), top);
    p = PutI32(PutI32(p, left), top);
    p = PutI32(PutI32(p, left), bottom);
    return PutRecord(p, 4, kEndEl);
}

// Takes opposite corners in pixel steps, in either order: with origin 0 and an edge of 40, x0 = 5
// and x1 = 2 give left 80 and right 200.
void GdsWriter::WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    Ensure(kBoxElementSize);
    next_ = PutBoundary(next_, static_cast<int32_t>(originX_ + x0 * edgeX_),
                        static_cast<int32_t>(originY_ + y0 * edgeY_),
                        static_cast<int32_t>(originX_ + x1 * edgeX_),
                        static_cast<int32_t>(originY_ + y1 * edgeY_));
}

void GdsWriter::WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) {
    // The row's element with its y values in place; each run copies it and
    // fills in its two x values (left at points 1, 4 and 5, right at 2, 3).
    uint8_t element[kBoxElementSize];
    const int32_t bottom = static_cast<int32_t>(originY_ + y * edgeY_);
    const int32_t top = static_cast<int32_t>(bottom + edgeY_);
    PutBoundary(element, 0, bottom, 0, top);
    for (int32_t i = 0; i < count; ++i) {
        Ensure(kBoxElementSize);
        std::memcpy(next_, element, kBoxElementSize);
        // A run's end is one past its last cell, so it is the right edge as it stands: with origin
        // 0 and an edge of 40, the run 3 to 5 spans 120 to 200.
        const int32_t left = static_cast<int32_t>(originX_ + runs[i].start * edgeX_);
        const int32_t right = static_cast<int32_t>(originX_ + runs[i].end * edgeX_);
        // The points start at byte 20, after the head and the XY header, and lie 8 bytes apart
        // with x first. These offsets depend on the layout PutBoundary writes.
        PutI32(next_ + 20, left);
        PutI32(next_ + 28, right);
        PutI32(next_ + 36, right);
        PutI32(next_ + 44, left);
        PutI32(next_ + 52, left);
        next_ += kBoxElementSize;
    }
}

void GdsWriter::WritePolygon(const GridPoint* points, int32_t count) {
    // The limit applies to the points as given, before SimplifyOutline; one place of the 8191 is
    // kept for the closing point.
    if (count > kMaxXyPoints - 1)
        throw EExportError("A polygon of " + std::to_string(count) +
                           " points exceeds the 8190 points a GDSII boundary holds");
    if (count <= 0) return;
    // Scratch space that only grows, so later polygons reuse it.
    if (corners_.size() < static_cast<size_t>(count)) corners_.resize(static_cast<size_t>(count));
    const int32_t corners = SimplifyOutline(points, count, corners_.data());
    if (corners < 3) return;  // no area
    points = corners_.data();
    count = corners;
    Ensure(kRecordRoom);
    uint8_t* p = next_;
    std::memcpy(p, elementHead_, 16);
    p = PutRecord(p + 16, 4 + 8 * (static_cast<size_t>(count) + 1), kXy);
    for (int32_t i = 0; i < count; ++i) {
        p = PutI32(p, static_cast<int32_t>(originX_ + points[i].x * edgeX_));
        p = PutI32(p, static_cast<int32_t>(originY_ + points[i].y * edgeY_));
    }
    p = PutI32(p, static_cast<int32_t>(originX_ + points[0].x * edgeX_));
    p = PutI32(p, static_cast<int32_t>(originY_ + points[0].y * edgeY_));
    next_ = PutRecord(p, 4, kEndEl);
}

// The points are already in database units, so only the origin is added, and they are written
// without simplification.
void GdsWriter::WriteFinePolygon(const FinePoint* points, int32_t count) {
    if (count > kMaxXyPoints - 1)
        throw EExportError("A polygon of " + std::to_string(count) +
                           " points exceeds the 8190 points a GDSII boundary holds");
    if (count < 3) return;  // no area
    Ensure(kRecordRoom);
    uint8_t* p = next_;
    std::memcpy(p, elementHead_, 16);
    p = PutRecord(p + 16, 4 + 8 * (static_cast<size_t>(count) + 1), kXy);
    for (int32_t i = 0; i <= count; ++i) {
        const FinePoint& q = points[i == count ? 0 : i];
        p = PutI32(p, static_cast<int32_t>(originX_ + q.x));
        p = PutI32(p, static_cast<int32_t>(originY_ + q.y));
    }
    next_ = PutRecord(p, 4, kEndEl);
}

// Writes nothing yet; the index returned is what PlaceFineCell takes. The points stay relative to
// the dot, without the layout's origin, which each placement adds.
int32_t GdsWriter::DefineFineCell(const FinePoint* points, int32_t count) {
    if (count < 3 || count > kMaxXyPoints - 1)
        throw EExportError("A dot of " + std::to_string(count) +
                           " points cannot be a GDSII boundary");
    // Kept until a placement writes the structure, or writes the dot flat.
    DotCell cell;
    cell.name = names_->Next(points, count);
    cell.points.assign(points, points + count);
    // A copy, because the placements may be written after SelectLayer has changed elementHead_;
    // the dot stays on the layer it was defined on.
    std::memcpy(cell.head, elementHead_, sizeof cell.head);
    dotCells_.push_back(std::move(cell));
    return static_cast<int32_t>(dotCells_.size()) - 1;
}

namespace {
// The bytes of a dot of `points` points flat, and of the references that
// place n copies of a cell whose name takes `padded` bytes.
size_t FlatBytes(size_t points) { return 16 + 4 + 8 * (points + 1) + 4; }
// Must agree with the records WritePlacements puts. With a 10-byte name a single reference takes
// 34 bytes and an array 58, so 32768 copies cost 92: an array of 32767 and one single.
size_t ReferenceBytes(int32_t n, size_t padded) {
    size_t bytes = 0;
    for (int32_t done = 0; done < n; done += kMaxArrayColumns)
        bytes += n - done == 1 ? 4 + 4 + padded + 12 + 4 : 4 + 4 + padded + 8 + 28 + 4;
    return bytes;
}
}  // namespace

// Holds n copies, step apart along x, and adds up what they would cost flat and by reference for
// the choice in WritePlacements.
void GdsWriter::PlaceFineCell(int32_t cell, int64_t x, int64_t y, int32_t n, int64_t step) {
    DotCell& dot = dotCells_.at(static_cast<size_t>(cell));
    const size_t padded = dot.name.size() + (dot.name.size() & 1);
    dot.flatBytes += static_cast<int64_t>(FlatBytes(dot.points.size())) * n;
    dot.referenceBytes += static_cast<int64_t>(ReferenceBytes(n, padded));
    placements_.push_back({cell, n, static_cast<int32_t>(originX_ + x),
                           static_cast<int32_t>(originY_ + y), static_cast<int32_t>(step)});
    if (placements_.size() == kHeldPlacements) WritePlacements();
}

void GdsWriter::WritePlacements() {
    // Each dot by reference only where its structure and references take
    // fewer bytes than its copies flat: no dot costs more than flat.
    // (A dot whose structure is written is placed by reference from then
    // on, which is always the smaller.)
    for (DotCell& dot : dotCells_) {
        const size_t padded = dot.name.size() + (dot.name.size() & 1);
        const auto structure =
            static_cast<int64_t>(28 + 4 + padded + FlatBytes(dot.points.size()) + 4);
        // A four-point dot with a 10-byte name has a structure of 110 bytes. Three copies in an
        // array cost 110 + 58 = 168 against 192 flat, so it is referenced; two cost 168 against
        // 128 and stay flat, as does a tie.
        if (!dot.written && structure + dot.referenceBytes < dot.flatBytes) WriteDotStructure(dot);
        // Each batch is judged on its own placements, so a dot left flat now can still get a
        // structure in a later batch.
        dot.flatBytes = dot.referenceBytes = 0;
    }
    std::vector<uint8_t> sname;
    for (const Placement& placement : placements_) {
        const DotCell& dot = dotCells_[static_cast<size_t>(placement.cell)];
        const int32_t n = placement.n;
        if (!dot.written) {
            const size_t points = dot.points.size();
            for (int32_t i = 0; i < n; ++i) {
                Ensure(FlatBytes(points));
                uint8_t* p = next_;
                std::memcpy(p, dot.head, 16);
                p = PutRecord(p + 16, 4 + 8 * (points + 1), kXy);
                for (size_t k = 0; k <= points; ++k) {
                    const FinePoint& q = dot.points[k == points ? 0 : k];
                    p = PutI32(
                        PutI32(p, static_cast<int32_t>(placement.x + i * placement.step + q.x)),
                        static_cast<int32_t>(placement.y + q.y));
                }
                next_ = PutRecord(p, 4, kEndEl);
            }
            continue;
        }
        const size_t padded = dot.name.size() + (dot.name.size() & 1);
        // The SNAME record is the same for each array of this placement, so it is built once and
        // copied.
        sname.resize(4 + padded);
        PutString(sname.data(), kSname, dot.name.data(), dot.name.size());
        for (int32_t done = 0; done < n;) {
            const int32_t columns = std::min(n - done, kMaxArrayColumns);
            // Where the previous array stopped: with a step of 40 the second one starts 32767 × 40
            // = 1310680 units further right.
            const auto at = static_cast<int32_t>(placement.x + done * placement.step);
            // The size of an array reference, the larger of the two kinds, so it covers either.
            Ensure(ReferenceBytes(2, padded));
            uint8_t* p = PutRecord(next_, 4, columns == 1 ? kSref : kAref);
            std::memcpy(p, sname.data(), sname.size());
            p += sname.size();
            if (columns == 1) {
                p = PutI32(PutI32(PutRecord(p, 12, kXy), at), placement.y);
            } else {
                p = PutU16(PutU16(PutRecord(p, 8, kColRow), static_cast<uint16_t>(columns)), 1);
                p = PutI32(PutI32(PutRecord(p, 28, kXy), at), placement.y);
                // An array's second point lies a full columns × step from the first, not at the
                // last copy; readers divide by the column count to get the spacing. The third does
                // the same for the single row.
                p = PutI32(PutI32(p, at + columns * placement.step), placement.y);
                p = PutI32(PutI32(p, at), placement.y + placement.step);
            }
            next_ = PutRecord(p, 4, kEndEl);
            done += columns;
        }
    }
    placements_.clear();
}

// Appends to cells_ rather than the buffer, because the top structure is still open there and
// structures cannot nest.
void GdsWriter::WriteDotStructure(DotCell& dot) {
    // BGNSTR, STRNAME, the BOUNDARY in the cell's own coordinates, ENDSTR.
    const size_t count = dot.points.size();
    const size_t at = cells_.size();
    // An upper bound: the 1 is for a padding byte that only an odd name length uses, the last 8
    // for ENDEL and ENDSTR. The resize below cuts off what is left over.
    cells_.resize(at + 28 + 4 + dot.name.size() + 1 + 16 + 4 + 8 * (count + 1) + 8);
    uint8_t* p = cells_.data() + at;
    p = PutDate(PutRecord(p, 28, kBgnStr), date_);
    p = PutString(p, kStrName, dot.name.data(), dot.name.size());
    std::memcpy(p, dot.head, 16);
    p = PutRecord(p + 16, 4 + 8 * (count + 1), kXy);
    for (size_t i = 0; i <= count; ++i) {
        const FinePoint& q = dot.points[i == count ? 0 : i];
        p = PutI32(PutI32(p, static_cast<int32_t>(q.x)), static_cast<int32_t>(q.y));
    }
    p = PutRecord(p, 4, kEndEl);
    p = PutRecord(p, 4, kEndStr);
    cells_.resize(static_cast<size_t>(p - cells_.data()));
    dot.written = true;
}

// The order matters: the held placements belong inside the top structure, so they go out before
// its ENDSTR.
void GdsWriter::Finish() {
    WritePlacements();
    Ensure(16);
    next_ = PutRecord(next_, 4, kEndStr);
    // The dots' cells after the top one, which alone is placed by no other.
    for (size_t at = 0; at < cells_.size();) {
        // cells_ can be larger than the buffer, so it is copied in pieces. A piece may end inside
        // a record, which is harmless as the next one follows directly.
        const size_t size = std::min(cells_.size() - at, kRecordRoom);
        Ensure(size);
        std::memcpy(next_, cells_.data() + at, size);
        next_ += size;
        at += size;
    }
    Ensure(16);
    next_ = PutRecord(next_, 4, kEndLib);
    Drain();
}

}  // namespace pixoran
