#include "pixoran/writers/oasis_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include "oasis_encoding.h"
#include "outline_points.h"
#include "pixoran/core/errors.h"

namespace pixoran {

namespace oasis {

uint8_t* PutPolygonPointList(uint8_t* p, const Point* points, int32_t count) {
    // Which form the edges allow: strictly alternating axis-parallel edges
    // (an even count), or at least all axis-parallel.
    bool axisParallel = true;
    bool alternating = count % 2 == 0 && count >= 4;
    const bool firstHorizontal = points[1].y == points[0].y;
    for (int32_t i = 0; i < count && axisParallel; ++i) {
        const Point a = points[i];
        const Point b = points[i + 1 == count ? 0 : i + 1];
        const bool horizontal = a.y == b.y;
        if (!horizontal && a.x != b.x) axisParallel = false;
        if (horizontal != ((i % 2 == 0) == firstHorizontal)) alternating = false;
    }
    if (axisParallel && alternating) {
        *p++ = firstHorizontal ? 0 : 1;
        p = PutUnsigned(p, static_cast<uint64_t>(count - 2));
        for (int32_t i = 1; i <= count - 2; ++i) {
            const bool horizontal = (i % 2 == 1) == firstHorizontal;
            p = PutSigned(
                p, horizontal ? points[i].x - points[i - 1].x : points[i].y - points[i - 1].y);
        }
        return p;
    }
    if (axisParallel) {
        *p++ = 2;
        p = PutUnsigned(p, static_cast<uint64_t>(count - 1));
        for (int32_t i = 1; i < count; ++i) {
            const int64_t dx = points[i].x - points[i - 1].x;
            const int64_t dy = points[i].y - points[i - 1].y;
            // Direction in the low two bits: east, north, west, south.
            uint64_t value;
            if (dy == 0)
                value = dx >= 0 ? static_cast<uint64_t>(dx) << 2
                                : (static_cast<uint64_t>(-dx) << 2) | 2;
            else
                value = dy > 0 ? (static_cast<uint64_t>(dy) << 2) | 1
                               : (static_cast<uint64_t>(-dy) << 2) | 3;
            p = PutUnsigned(p, value);
        }
        return p;
    }
    *p++ = 4;
    p = PutUnsigned(p, static_cast<uint64_t>(count - 1));
    for (int32_t i = 1; i < count; ++i) {
        const int64_t dx = points[i].x - points[i - 1].x;
        const int64_t dy = points[i].y - points[i - 1].y;
        // The g-delta's second form: x's magnitude and sign with bit 0 set,
        // then y as a signed integer.
        const uint64_t mx = dx < 0 ? static_cast<uint64_t>(-dx) : static_cast<uint64_t>(dx);
        p = PutUnsigned(p, (mx << 2) | (dx < 0 ? 2u : 0u) | 1u);
        p = PutSigned(p, dy);
    }
    return p;
}

}  // namespace oasis

using namespace oasis;

namespace {

constexpr size_t kOutSize = size_t{1} << 16;
constexpr size_t kBlockSize = size_t{1} << 20;
// Blocks up to this size get the full compression level; larger ones the
// fast one chosen on a sample of this size.
constexpr size_t kSmallBlock = size_t{1} << 16;
constexpr size_t kSample = size_t{1} << 15;
// Below this, a block saves too little to be worth starting zlib for.
constexpr size_t kMinCompressed = 64;
// Copies of one shape that one repetition collects; more start a new record.
constexpr int32_t kMaxGroup = 4096;
// Room for a record with a repetition of kMaxGroup spacings.
constexpr size_t kRepetitionRoom = 8 + 2 * kMaxIntegerBytes * (kMaxGroup + 4);
// Box mode collects the runs of each width up to this many pixels over many
// rows into one record with a list of displacements; wider runs are rare in
// pictures with many runs and go out row by row.
constexpr int32_t kCollectedWidths = 32;
constexpr size_t kRectangleRoom = 2 + 6 * kMaxIntegerBytes + kRepetitionRoom;

}  // namespace

struct OasisWriter::Impl {
    explicit Impl(OutputSink& target, int compressionLevel)
        : sink(target),
          out(new uint8_t[kOutSize]),
          block(new uint8_t[kBlockSize]),
          level(compressionLevel) {
        outNext = out.get();
        blockNext = block.get();
    }

    // zlib's state is made at the first block worth compressing.
    void StartDeflate() {
        if (deflateInit2(&zs, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        zlibReady = true;
        compressedRoom = deflateBound(&zs, kBlockSize);
        compressed.reset(new uint8_t[compressedRoom]);
    }

    ~Impl() {
        if (zlibReady) deflateEnd(&zs);
    }

    // --- Bytes to the file, with their CRC -------------------------------------------------

    void DrainOut() {
        const size_t size = static_cast<size_t>(outNext - out.get());
        crc = crc32(crc, out.get(), static_cast<uInt>(size));
        sink.Write(reinterpret_cast<const char*>(out.get()), size);
        position += size;
        outNext = out.get();
    }

    void PutOut(const uint8_t* data, size_t size) {
        if (static_cast<size_t>(out.get() + kOutSize - outNext) < size) DrainOut();
        if (size >= kOutSize) {
            crc = crc32(crc, data, static_cast<uInt>(size));
            sink.Write(reinterpret_cast<const char*>(data), size);
            position += size;
            return;
        }
        std::memcpy(outNext, data, size);
        outNext += size;
    }

    uint64_t Position() const { return position + static_cast<uint64_t>(outNext - out.get()); }

    // --- The block of records after CELL ---------------------------------------------------

    uint8_t* Room(size_t size) {
        if (static_cast<size_t>(block.get() + kBlockSize - blockNext) < size) EmitBlock();
        return blockNext;
    }

    // Raw DEFLATE of data[0 .. size-1] into `compressed`; returns its size.
    size_t Deflate(const uint8_t* data, size_t size, int deflateLevel, int strategy) {
        deflateReset(&zs);
        zs.next_out = compressed.get();
        zs.avail_out = static_cast<uInt>(compressedRoom);
        if (deflateParams(&zs, deflateLevel, strategy) != Z_OK) throw std::bad_alloc();
        zs.next_in = const_cast<uint8_t*>(data);
        zs.avail_in = static_cast<uInt>(size);
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc();
        return zs.total_out;
    }

    // A small block (the whole cell of a small picture) is compressed at the
    // chosen level: it costs little. A full block is compressed fast: level
    // 1, or Huffman codes alone where a sample shows that finding repeats
    // does not pay (pictures like noise, whose records hardly repeat).
    void EmitBlock() {
        const size_t raw = static_cast<size_t>(blockNext - block.get());
        blockNext = block.get();
        if (raw == 0) return;
        if (level > 0 && raw >= kMinCompressed) {
            if (!zlibReady) StartDeflate();
            size_t packed;
            if (raw <= kSmallBlock) {
                packed = Deflate(block.get(), raw, level, Z_DEFAULT_STRATEGY);
            } else {
                const size_t sample = std::min(raw, kSample);
                const size_t withRepeats = Deflate(block.get(), sample, 1, Z_DEFAULT_STRATEGY);
                const size_t codesOnly = Deflate(block.get(), sample, 1, Z_HUFFMAN_ONLY);
                packed = Deflate(block.get(), raw, 1,
                                 codesOnly < withRepeats ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY);
            }
            uint8_t head[2 + 2 * kMaxIntegerBytes];
            uint8_t* h = head;
            *h++ = kCBlock;
            *h++ = 0;  // raw DEFLATE
            h = PutUnsigned(PutUnsigned(h, raw), packed);
            const size_t headSize = static_cast<size_t>(h - head);
            if (headSize + packed < raw) {
                PutOut(head, headSize);
                PutOut(compressed.get(), packed);
                return;
            }
        }
        PutOut(block.get(), raw);
    }

    // --- Elements ----------------------------------------------------------------------------

    // The repetition bytes in `repetition` (size 0: none) as the record needs
    // them: a single 0 when they equal the modal repetition.
    uint8_t* PutRepetition(uint8_t* p, const uint8_t* bytes, size_t size) {
        if (haveRepetition && size == modalRepetitionSize &&
            std::memcmp(bytes, modalRepetition.get(), size) == 0) {
            *p++ = 0;
            return p;
        }
        std::memcpy(modalRepetition.get(), bytes, size);
        modalRepetitionSize = size;
        haveRepetition = true;
        std::memcpy(p, bytes, size);
        return p + size;
    }

    // One RECTANGLE of width w and height h at (x, y), with the repetition
    // repetition[0 .. repetitionSize-1] (none when 0).
    void PutRectangle(int64_t w, int64_t h, int64_t x, int64_t y, const uint8_t* repetition,
                      size_t repetitionSize) {
        uint8_t* p = Room(kRectangleRoom);
        uint8_t info = 0;
        const bool square = w == h;
        if (!haveLayer || modalLayer != layer) info |= 0x01;
        if (!haveDatatype || modalDatatype != datatype) info |= 0x02;
        if (square) info |= 0x80;
        if (!haveWidth || modalWidth != w) info |= 0x40;
        if (!square && (!haveHeight || modalHeight != h)) info |= 0x20;
        if (x != modalX) info |= 0x10;
        if (y != modalY) info |= 0x08;
        if (repetitionSize > 0) info |= 0x04;
        *p++ = kRectangle;
        *p++ = info;
        if (info & 0x01) p = PutUnsigned(p, static_cast<uint64_t>(layer));
        if (info & 0x02) p = PutUnsigned(p, static_cast<uint64_t>(datatype));
        if (info & 0x40) p = PutUnsigned(p, static_cast<uint64_t>(w));
        if (info & 0x20) p = PutUnsigned(p, static_cast<uint64_t>(h));
        if (info & 0x10) p = PutSigned(p, x - modalX);
        if (info & 0x08) p = PutSigned(p, y - modalY);
        if (info & 0x04) p = PutRepetition(p, repetition, repetitionSize);
        blockNext = p;
        haveLayer = haveDatatype = haveWidth = haveHeight = true;
        modalLayer = layer;
        modalDatatype = datatype;
        modalWidth = w;
        modalHeight = h;
        modalX = x;
        modalY = y;
    }

    // Copies of one w × h box at xs[0 .. n-1] (increasing) in `rows` rows
    // from y up, dy apart.
    void PutBoxes(int64_t w, int64_t h, const int64_t* xs, int32_t n, int64_t y, int32_t rows,
                  int64_t dy) {
        uint8_t* r = repetitionScratch.get();
        bool regular = n >= 2;
        for (int32_t i = 2; i < n && regular; ++i) regular = xs[i] - xs[i - 1] == xs[1] - xs[0];
        if (rows == 1) {
            if (n == 1) {
                PutRectangle(w, h, xs[0], y, nullptr, 0);
            } else if (regular) {
                PutRectangle(w, h, xs[0], y, r,
                             static_cast<size_t>(PutRow(r, static_cast<uint64_t>(n),
                                                        static_cast<uint64_t>(xs[1] - xs[0])) -
                                                 r));
            } else {
                PutRectangle(w, h, xs[0], y, r, IrregularRow(xs, n));
            }
            return;
        }
        if (n == 1) {
            PutRectangle(
                w, h, xs[0], y, r,
                static_cast<size_t>(
                    PutColumn(r, static_cast<uint64_t>(rows), static_cast<uint64_t>(dy)) - r));
        } else if (regular) {
            PutRectangle(
                w, h, xs[0], y, r,
                static_cast<size_t>(
                    PutMatrix(r, static_cast<uint64_t>(n), static_cast<uint64_t>(rows),
                              static_cast<uint64_t>(xs[1] - xs[0]), static_cast<uint64_t>(dy)) -
                    r));
        } else if (n <= rows) {
            // One column per copy; after the first the repetition is modal.
            const size_t size = static_cast<size_t>(
                PutColumn(r, static_cast<uint64_t>(rows), static_cast<uint64_t>(dy)) - r);
            for (int32_t i = 0; i < n; ++i) PutRectangle(w, h, xs[i], y, r, size);
        } else {
            // One irregular row per row; after the first it is modal.
            const size_t size = IrregularRow(xs, n);
            for (int32_t j = 0; j < rows; ++j) PutRectangle(w, h, xs[0], y + j * dy, r, size);
        }
    }

    // Every x lies on the pixel grid, so the spacings are whole pixels:
    // gridded (type 5) when that makes them shorter, else type 4.
    size_t IrregularRow(const int64_t* xs, int32_t n) {
        uint64_t* spaces = spaceScratch.get();
        for (int32_t i = 1; i < n; ++i) spaces[i - 1] = static_cast<uint64_t>(xs[i] - xs[i - 1]);
        uint8_t* r = repetitionScratch.get();
        if (edgeX > 1)
            return static_cast<size_t>(
                PutGriddedRow(r, spaces, static_cast<uint64_t>(n), static_cast<uint64_t>(edgeX)) -
                r);
        return static_cast<size_t>(PutIrregularRow(r, spaces, static_cast<uint64_t>(n)) - r);
    }

    // --- Boxes collected along a row -------------------------------------------------------

    void FlushGroup() {
        if (groupCount == 0) return;
        PutBoxes(groupW, groupH, groupX.get(), groupCount, groupY, 1, 0);
        groupCount = 0;
    }

    void AddBox(int64_t left, int64_t bottom, int64_t w, int64_t h) {
        if (groupCount > 0 && (w != groupW || h != groupH || bottom != groupY ||
                               left <= groupX[groupCount - 1] || groupCount == kMaxGroup))
            FlushGroup();
        if (groupCount == 0) {
            groupW = w;
            groupH = h;
            groupY = bottom;
        }
        groupX[groupCount++] = left;
    }

    // --- Box-mode rows held while the rows below repeat them ---------------------------------

    // The held rows' runs. A single row's runs of up to kCollectedWidths
    // pixels join the collection of their width (in one pass, no sorting),
    // except where four or more of one width stand at regular steps: those
    // become one record with a row repetition. Everything else, and rows that
    // repeat, go out as one record per run width.
    void FlushHeld() {
        if (heldRows == 0) return;
        RowRun* runs = held.data();
        if (heldRows > 1) {
            PutSortedRuns(runs, heldCount);
            heldRows = 0;
            return;
        }
        int32_t touchedCount = 0;
        int32_t wide = 0;
        ++rowStamp;
        for (int32_t k = 0; k < heldCount; ++k) {
            const int32_t width = runs[k].end - runs[k].start;
            if (width < 1 || width > kCollectedWidths) {
                runs[wide++] = runs[k];  // kept in place for the sorted path
                continue;
            }
            Collection& c = collections[static_cast<size_t>(width)];
            if (c.stamp != rowStamp) {
                c.stamp = rowStamp;
                c.rowStart = c.count;
                touched[touchedCount++] = width;
            }
            Collect(width, runs[k].start, heldLow);
        }
        for (int32_t t = 0; t < touchedCount; ++t) TakeRegularRow(touched[t]);
        if (wide > 0) PutSortedRuns(runs, wide);
        heldRows = 0;
    }

    // When the current row's part of a collection is four or more copies at
    // one step, they leave the collection for a record of their own.
    void TakeRegularRow(int32_t width) {
        Collection& c = collections[static_cast<size_t>(width)];
        const int32_t first = c.rowStart;
        const int32_t n = c.count - first;
        if (n < 4) return;
        const int32_t step = c.at[first + 1].x - c.at[first].x;
        for (int32_t k = first + 2; k < c.count; ++k)
            if (c.at[k].x - c.at[k - 1].x != step) return;
        int64_t* xs = heldX.get();
        for (int32_t k = 0; k < n; ++k) xs[k] = originX + c.at[first + k].x * edgeX;
        c.count = first;
        PutBoxes(width * edgeX, edgeY, xs, n, originY + heldLow * edgeY, 1, 0);
    }

    // runs[0 .. count-1] of the held rows, one record per run width, sorted
    // by width and then by position.
    void PutSortedRuns(RowRun* runs, int32_t count) {
        const int64_t y = originY + heldLow * edgeY;
        std::sort(runs, runs + count, [](const RowRun& a, const RowRun& b) {
            const int32_t wa = a.end - a.start, wb = b.end - b.start;
            return wa != wb ? wa < wb : a.start < b.start;
        });
        int64_t* xs = heldX.get();
        int32_t i = 0;
        while (i < count) {
            const int32_t width = runs[i].end - runs[i].start;
            int32_t n = 0;
            while (i < count && n < kMaxGroup && runs[i].end - runs[i].start == width) {
                xs[n++] = originX + runs[i].start * edgeX;
                ++i;
            }
            PutBoxes(width * edgeX, edgeY, xs, n, y, heldRows, edgeY);
        }
    }

    // --- Runs of one width collected over rows ---------------------------------------------

    void Collect(int32_t width, int32_t x, int32_t y) {
        Collection& c = collections[static_cast<size_t>(width)];
        if (!c.at) c.at.reset(new GridPoint[kMaxGroup]);
        if (c.count == kMaxGroup) {
            FlushCollection(width);
            c.rowStart = 0;
        }
        c.at[c.count++] = GridPoint{x, y};
    }

    void FlushCollection(int32_t width) {
        Collection& c = collections[static_cast<size_t>(width)];
        if (c.count == 0) return;
        const int64_t x0 = originX + c.at[0].x * edgeX;
        const int64_t y0 = originY + c.at[0].y * edgeY;
        if (c.count == 1) {
            PutRectangle(width * edgeX, edgeY, x0, y0, nullptr, 0);
        } else {
            int64_t* steps = stepScratch.get();
            for (int32_t k = 1; k < c.count; ++k) {
                steps[2 * k - 2] = (int64_t{c.at[k].x} - c.at[k - 1].x) * edgeX;
                steps[2 * k - 1] = (int64_t{c.at[k].y} - c.at[k - 1].y) * edgeY;
            }
            uint8_t* r = repetitionScratch.get();
            const size_t size = static_cast<size_t>(
                PutGriddedDisplacements(r, steps, static_cast<uint64_t>(c.count),
                                        static_cast<uint64_t>(std::gcd(edgeX, edgeY))) -
                r);
            PutRectangle(width * edgeX, edgeY, x0, y0, r, size);
        }
        c.count = 0;
    }

    void FlushCollections() {
        for (int32_t width = 1; width <= kCollectedWidths; ++width) FlushCollection(width);
    }

    void AddRow(int32_t y, const RowRun* runs, int32_t count) {
        FlushGroup();
        if (heldRows > 0 && count == heldCount && (y == heldLow - 1 || y == heldHigh + 1) &&
            std::equal(runs, runs + count, held.begin())) {
            heldLow = std::min(heldLow, y);
            heldHigh = std::max(heldHigh, y);
            ++heldRows;
            return;
        }
        FlushHeld();
        if (count == 0) return;
        if (held.size() < static_cast<size_t>(count)) held.resize(static_cast<size_t>(count));
        std::copy(runs, runs + count, held.begin());
        heldCount = count;
        heldLow = heldHigh = y;
        heldRows = 1;
    }

    void FlushShapes() {
        FlushGroup();
        FlushHeld();
        FlushCollections();
    }

    // --- Polygons --------------------------------------------------------------------------

    void AddPolygon(const GridPoint* points, int32_t count) {
        if (simplified.size() < static_cast<size_t>(count)) {
            simplified.resize(static_cast<size_t>(count));
            polygonPoints.resize(static_cast<size_t>(count));
        }
        const int32_t n = SimplifyOutline(points, count, simplified.data());
        if (n < 3) return;  // no area
        if (n == 4 && (simplified[0].x == simplified[1].x || simplified[0].y == simplified[1].y) &&
            (simplified[1].x == simplified[2].x || simplified[1].y == simplified[2].y) &&
            (simplified[2].x == simplified[3].x || simplified[2].y == simplified[3].y) &&
            (simplified[3].x == simplified[0].x || simplified[3].y == simplified[0].y)) {
            const GridPoint a = simplified[0];
            const GridPoint c = simplified[2];
            const int64_t left = std::min(a.x, c.x), right = std::max(a.x, c.x);
            const int64_t bottom = std::min(a.y, c.y), top = std::max(a.y, c.y);
            if (left != right && bottom != top) {
                FlushHeld();
                AddBox(originX + left * edgeX, originY + bottom * edgeY, (right - left) * edgeX,
                       (top - bottom) * edgeY);
                return;
            }
        }
        FlushShapes();
        Point* pts = polygonPoints.data();
        for (int32_t i = 0; i < n; ++i)
            pts[i] = Point{originX + simplified[static_cast<size_t>(i)].x * edgeX,
                           originY + simplified[static_cast<size_t>(i)].y * edgeY};
        const size_t listRoom = PointListRoom(n);
        if (pointList.size() < listRoom) pointList.resize(listRoom);
        const size_t listSize =
            static_cast<size_t>(PutPolygonPointList(pointList.data(), pts, n) - pointList.data());
        const bool sameList = haveList && listSize == modalList.size() &&
                              std::memcmp(pointList.data(), modalList.data(), listSize) == 0;

        uint8_t* p = Room(2 + 4 * kMaxIntegerBytes + listSize);
        uint8_t info = 0;
        if (!haveLayer || modalLayer != layer) info |= 0x01;
        if (!haveDatatype || modalDatatype != datatype) info |= 0x02;
        if (!sameList) info |= 0x20;
        if (pts[0].x != modalX) info |= 0x10;
        if (pts[0].y != modalY) info |= 0x08;
        *p++ = kPolygon;
        *p++ = info;
        if (info & 0x01) p = PutUnsigned(p, static_cast<uint64_t>(layer));
        if (info & 0x02) p = PutUnsigned(p, static_cast<uint64_t>(datatype));
        if (info & 0x20) {
            std::memcpy(p, pointList.data(), listSize);
            p += listSize;
            modalList.assign(pointList.data(), pointList.data() + listSize);
            haveList = true;
        }
        if (info & 0x10) p = PutSigned(p, pts[0].x - modalX);
        if (info & 0x08) p = PutSigned(p, pts[0].y - modalY);
        blockNext = p;
        haveLayer = haveDatatype = true;
        modalLayer = layer;
        modalDatatype = datatype;
        modalX = pts[0].x;
        modalY = pts[0].y;
    }

    OutputSink& sink;
    std::unique_ptr<uint8_t[]> out;
    uint8_t* outNext = nullptr;
    uint64_t position = 0;
    uLong crc = crc32(0, nullptr, 0);

    std::unique_ptr<uint8_t[]> block;
    uint8_t* blockNext = nullptr;
    std::unique_ptr<uint8_t[]> compressed;
    size_t compressedRoom = 0;
    z_stream zs{};
    bool zlibReady = false;
    int level;

    int64_t edgeX = 1, edgeY = 1, originX = 0, originY = 0;
    std::vector<LayoutLayer> layers;
    int32_t layer = 0, datatype = 0;
    uint64_t cellNamePosition = 0;

    // Modal variables, as the reader keeps them.
    bool haveLayer = false, haveDatatype = false, haveWidth = false, haveHeight = false;
    int32_t modalLayer = 0, modalDatatype = 0;
    int64_t modalWidth = 0, modalHeight = 0, modalX = 0, modalY = 0;
    bool haveRepetition = false;
    std::unique_ptr<uint8_t[]> modalRepetition{new uint8_t[kRepetitionRoom]};
    size_t modalRepetitionSize = 0;
    bool haveList = false;
    std::vector<uint8_t> modalList;

    std::unique_ptr<uint8_t[]> repetitionScratch{new uint8_t[kRepetitionRoom]};
    std::unique_ptr<uint64_t[]> spaceScratch{new uint64_t[kMaxGroup]};

    std::unique_ptr<int64_t[]> groupX{new int64_t[kMaxGroup]};
    int32_t groupCount = 0;
    int64_t groupW = 0, groupH = 0, groupY = 0;

    struct Collection {
        std::unique_ptr<GridPoint[]> at;
        int32_t count = 0;
        uint32_t stamp = 0;    // the row that last added to it
        int32_t rowStart = 0;  // where that row's copies begin
    };
    uint32_t rowStamp = 0;
    int32_t touched[kCollectedWidths + 1] = {};
    std::vector<Collection> collections{static_cast<size_t>(kCollectedWidths) + 1};
    std::unique_ptr<int64_t[]> stepScratch{new int64_t[2 * kMaxGroup]};

    std::vector<RowRun> held;
    std::unique_ptr<int64_t[]> heldX{new int64_t[kMaxGroup]};
    int32_t heldCount = 0, heldRows = 0, heldLow = 0, heldHigh = 0;

    std::vector<GridPoint> simplified;
    std::vector<Point> polygonPoints;
    std::vector<uint8_t> pointList;
};

OasisWriter::OasisWriter(OutputSink& sink, int compressionLevel)
    : impl_(std::make_unique<Impl>(sink, compressionLevel)) {}

OasisWriter::~OasisWriter() = default;

void OasisWriter::WriteHeader(const LayoutPlan& plan) {
    Impl& s = *impl_;
    s.edgeX = plan.edgeX;
    s.edgeY = plan.edgeY;
    s.originX = plan.originX;
    s.originY = plan.originY;
    s.layers = plan.layers;
    uint8_t head[128];
    uint8_t* p = head;
    static constexpr char kMagic[] = "%SEMI-OASIS\r\n";
    std::memcpy(p, kMagic, sizeof kMagic - 1);
    p += sizeof kMagic - 1;
    *p++ = kStart;
    p = PutString(p, "1.0", 3);
    p = PutWholeReal(p, 1000);  // database units per micrometre: 1 nm
    *p++ = 1;                   // the table offsets stand in END
    s.PutOut(head, static_cast<size_t>(p - head));

    s.cellNamePosition = s.Position();
    std::vector<uint8_t> name(plan.cellName.size() + 16);
    p = name.data();
    *p++ = kCellNameImplicit;
    p = PutString(p, plan.cellName.data(), plan.cellName.size());
    *p++ = kCellByNumber;
    *p++ = 0;  // reference number of the first CELLNAME
    s.PutOut(name.data(), static_cast<size_t>(p - name.data()));

    // The cell's records, in blocks; the modal variables start unset and the
    // position at (0, 0).
    *s.Room(1) = kXyRelative;
    ++s.blockNext;
}

void OasisWriter::SelectLayer(int32_t index) {
    Impl& s = *impl_;
    s.FlushShapes();
    const LayoutLayer& layer = s.layers.at(static_cast<size_t>(index));
    s.layer = layer.layer;
    s.datatype = layer.datatype;
}

void OasisWriter::WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Impl& s = *impl_;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if (x0 == x1 || y0 == y1) return;  // no area
    s.FlushHeld();
    s.AddBox(s.originX + x0 * s.edgeX, s.originY + y0 * s.edgeY, (int64_t{x1} - x0) * s.edgeX,
             (int64_t{y1} - y0) * s.edgeY);
}

void OasisWriter::WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) {
    impl_->AddRow(y, runs, count);
}

void OasisWriter::WritePolygon(const GridPoint* points, int32_t count) {
    impl_->AddPolygon(points, count);
}

void OasisWriter::Finish() {
    Impl& s = *impl_;
    s.FlushShapes();
    s.EmitBlock();

    // END: the table offsets (only the cell names have a table), padding to
    // 256 bytes, the validation scheme and its signature.
    uint8_t end[256];
    uint8_t* p = end;
    *p++ = kEnd;
    const uint64_t offsets[6] = {s.cellNamePosition, 0, 0, 0, 0, 0};
    for (uint64_t offset : offsets) {
        *p++ = 1;  // strict: the table holds every record of its kind
        p = PutUnsigned(p, offset);
    }
    // The padding b-string's length always takes two bytes (a value below
    // 128 written with a continuation byte), which makes every total reachable.
    const size_t used = static_cast<size_t>(p - end);
    const size_t pad = 256 - used - 2 - 1 - 4;
    *p++ = static_cast<uint8_t>(0x80 | (pad & 0x7F));
    *p++ = static_cast<uint8_t>(pad >> 7);
    std::memset(p, 0, pad);
    p += pad;
    *p++ = 1;  // CRC32
    s.PutOut(end, static_cast<size_t>(p - end));
    s.DrainOut();
    const uint32_t crc = static_cast<uint32_t>(s.crc);
    const uint8_t signature[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                  static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
    s.sink.Write(reinterpret_cast<const char*>(signature), 4);
}

}  // namespace pixoran
