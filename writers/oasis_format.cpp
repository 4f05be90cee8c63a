#include "pixoran/writers/oasis_format.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "dot_cells.h"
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
// Full blocks that may wait for the compressing thread.
constexpr size_t kQueuedBlocks = 4;
// Below this, a block saves too little to be worth compressing.
constexpr size_t kMinCompressed = 64;
// Box mode: runs of one width in one row (or in rows that repeat) that one
// record places at most; more start a new record.
constexpr int32_t kMaxGroup = 4096;
// Room for a record with a repetition of kMaxGroup spacings.
constexpr size_t kRepetitionRoom = 8 + 2 * kMaxIntegerBytes * (kMaxGroup + 4);
// Box mode sorts a row's runs of up to this many pixels by width in one pass,
// to find those at regular steps; wider ones join the gathered shapes.
constexpr int32_t kCollectedWidths = 32;
// The window in which rectangles and polygons are gathered by shape: this
// many copies, this many bytes of distinct point lists.
constexpr size_t kWindowCopies = size_t{1} << 19;
// Halftone dots: a shape's point list then costs bytes in every window it
// appears in, and a photograph's dots (one a cell) fit a few windows of this.
constexpr size_t kFineWindowCopies = size_t{1} << 21;
constexpr size_t kWindowBytes = size_t{1} << 22;
// The table of distinct shapes starts at this size and grows as they come.
constexpr size_t kFirstTableSize = size_t{1} << 12;
// Room for a repetition of fixed size (matrix: type, four integers).
constexpr size_t kFixedRepetitionRoom = 1 + 4 * kMaxIntegerBytes;
// Copies one gathered record places at most, so that it fits in a block.
constexpr int32_t kMaxCopies = 16384;
// What a record of a gathered shape with a row repetition is taken to cost
// besides its spacings. Its id, info byte, position and repetition head take
// about 8 bytes, but they compress far less than a list's steps, so that a
// row is split off only where that saves clearly.
constexpr size_t kRowRecordCost = 24;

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

    ~Impl() {
        if (worker.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            wake.notify_all();
            worker.join();
        }
        for (libdeflate_compressor* c : compressors)
            if (c) libdeflate_free_compressor(c);
    }

    // --- Bytes to the file, with their CRC -------------------------------------------------

    void DrainOut() {
        const size_t size = static_cast<size_t>(outNext - out.get());
        crc = libdeflate_crc32(crc, out.get(), size);
        sink.Write(reinterpret_cast<const char*>(out.get()), size);
        position += size;
        outNext = out.get();
    }

    void PutOut(const uint8_t* data, size_t size) {
        if (static_cast<size_t>(out.get() + kOutSize - outNext) < size) DrainOut();
        if (size >= kOutSize) {
            crc = libdeflate_crc32(crc, data, size);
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
        if (static_cast<size_t>(block.get() + kBlockSize - blockNext) < size) EmitBlock(false);
        return blockNext;
    }

    // --- Compression --------------------------------------------------------------------------
    //
    // Full blocks queue in file order. A thread of its own compresses them
    // while the records of the next fill; where the queue is full (a
    // gathering window's records come at once) and at the end, the writing
    // thread compresses waiting blocks too instead of idling, so that both
    // cores work. Whoever finishes the block at the head of the queue writes
    // the blocks that are ready, in order: the bytes are those of
    // compressing one block after the other.

    struct Block {
        enum class State { Waiting, Compressing, Compressed };
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
        std::unique_ptr<uint8_t[]> packed;
        size_t packedSize = 0;  // 0: not compressed
        State state = State::Waiting;
    };

    // Block b compressed with the compressor of thread `who` (0: the
    // writing thread, 1: the compressing one). Runs unlocked.
    void Compress(Block& b, int who) {
        b.packedSize = 0;
        if (b.size < kMinCompressed) return;
        libdeflate_compressor*& c = compressors[who];
        if (!c) c = libdeflate_alloc_compressor(level);
        if (!c) throw std::bad_alloc();
        const size_t room = libdeflate_deflate_compress_bound(c, kBlockSize);
        if (!b.packed) b.packed.reset(new uint8_t[room]);
        b.packedSize = libdeflate_deflate_compress(c, b.data.get(), b.size, b.packed.get(), room);
    }

    // The block as a CBLOCK of raw DEFLATE, or as it is where that is not
    // smaller. One thread writes at a time.
    void Output(const Block& b) {
        uint8_t head[2 + 2 * kMaxIntegerBytes];
        uint8_t* h = head;
        *h++ = kCBlock;
        *h++ = 0;  // raw DEFLATE
        h = PutUnsigned(PutUnsigned(h, b.size), b.packedSize);
        const size_t headSize = static_cast<size_t>(h - head);
        if (b.packedSize > 0 && headSize + b.packedSize < b.size) {
            PutOut(head, headSize);
            PutOut(b.packed.get(), b.packedSize);
        } else {
            PutOut(b.data.get(), b.size);
        }
    }

    // Compresses the first waiting block, then writes what is ready; false
    // when no block waits. Called and returns with the lock held.
    bool CompressOne(std::unique_lock<std::mutex>& lock, int who) {
        Block* b = nullptr;
        for (auto& queued : queue)
            if (queued->state == Block::State::Waiting) {
                b = queued.get();
                break;
            }
        if (!b) return false;
        b->state = Block::State::Compressing;
        lock.unlock();
        std::exception_ptr error;
        try {
            Compress(*b, who);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        b->state = Block::State::Compressed;
        if (error) Fail(error);
        WriteReady(lock);
        return true;
    }

    void WriteReady(std::unique_lock<std::mutex>& lock) {
        if (writing) return;  // that thread writes this block too
        writing = true;
        while (!failure && !queue.empty() && queue.front()->state == Block::State::Compressed) {
            std::unique_ptr<Block> b = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            std::exception_ptr error;
            try {
                Output(*b);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            spareBlocks.push_back(std::move(b));
            if (error) Fail(error);
        }
        writing = false;
        done.notify_all();
    }

    void Fail(std::exception_ptr error) {
        if (!failure) failure = error;
        stopping = true;
        wake.notify_all();
        done.notify_all();
    }

    bool AnyWaiting() const {
        return std::any_of(queue.begin(), queue.end(),
                           [](const auto& b) { return b->state == Block::State::Waiting; });
    }

    void CompressBlocks() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || AnyWaiting(); });
            if (stopping) return;  // abandoned or failed
            CompressOne(lock, 1);
        }
    }

    // Until at most `limit` blocks are queued (0: all written), this thread
    // compresses waiting blocks or waits; passes on what went wrong.
    void Drain(size_t limit) {
        std::unique_lock lock(mutex);
        while (!failure && (queue.size() > limit || (limit == 0 && writing)))
            if (!CompressOne(lock, 0)) done.wait(lock);
        if (failure) std::rethrow_exception(failure);
    }

    // Hands the block in hand on: to the queue, or, uncompressed, to the file.
    void EmitBlock(bool last) {
        const size_t raw = static_cast<size_t>(blockNext - block.get());
        blockNext = block.get();
        if (level == 0) {
            if (raw > 0) PutOut(block.get(), raw);
            return;
        }
        if (raw > 0) {
            std::unique_ptr<Block> b;
            {
                std::lock_guard lock(mutex);
                if (!spareBlocks.empty()) {
                    b = std::move(spareBlocks.back());
                    spareBlocks.pop_back();
                }
            }
            if (!b) b = std::make_unique<Block>();
            std::swap(b->data, block);
            if (!block) block.reset(new uint8_t[kBlockSize]);
            blockNext = block.get();
            b->size = raw;
            b->state = Block::State::Waiting;
            {
                std::lock_guard lock(mutex);
                queue.push_back(std::move(b));
            }
            if (!last && !worker.joinable()) worker = std::thread([this] { CompressBlocks(); });
            wake.notify_all();
        }
        Drain(last ? 0 : kQueuedBlocks);
    }

    // --- Elements ----------------------------------------------------------------------------

    // The repetition bytes in `repetition` (size 0: none) as the record needs
    // them: a single 0 when they equal the modal repetition.
    uint8_t* PutRepetition(uint8_t* p, const uint8_t* bytes, size_t size) {
        if (haveRepetition && size == modalRepetition.size() &&
            std::memcmp(bytes, modalRepetition.data(), size) == 0) {
            *p++ = 0;
            return p;
        }
        modalRepetition.assign(bytes, bytes + size);
        haveRepetition = true;
        std::memcpy(p, bytes, size);
        return p + size;
    }

    // One RECTANGLE of width w and height h at (x, y), with the repetition
    // repetition[0 .. repetitionSize-1] (none when 0).
    void PutRectangle(int64_t w, int64_t h, int64_t x, int64_t y, const uint8_t* repetition,
                      size_t repetitionSize) {
        uint8_t* p = Room(2 + 6 * kMaxIntegerBytes + repetitionSize);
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

    // --- Identical shapes gathered for repetitions ----------------------------------------

    // A rectangle (w, h > 0) or a polygon (its point list, relative to its
    // first point, in gatheredLists) met in the window, and its copies.
    struct Shape {
        int64_t w = 0, h = 0;
        uint64_t hash = 0;
        uint32_t listOffset = 0, listSize = 0;
        int32_t count = 0;  // copies
        int32_t start = 0;  // the first of them in the sorted copies, at the flush
    };

    static uint64_t Mix(uint64_t h) {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h;
    }

    // Index of the shape (w, h, list), entered if new; -1 when the window has
    // no room for its point list.
    int32_t FindShape(int64_t w, int64_t h, const uint8_t* list, uint32_t listSize) {
        uint64_t hash =
            Mix(static_cast<uint64_t>(w) * 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(h));
        for (uint32_t i = 0; i < listSize; ++i) hash = (hash ^ list[i]) * 0x100000001b3ULL;
        hash = Mix(hash);
        const size_t mask = shapeTable.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const int32_t entry = shapeTable[slot];
            if (entry == 0) {
                if (listSize > kWindowBytes - gatheredLists.size()) return -1;
                Shape shape;
                shape.w = w;
                shape.h = h;
                shape.hash = hash;
                shape.listOffset = static_cast<uint32_t>(gatheredLists.size());
                shape.listSize = listSize;
                gatheredLists.insert(gatheredLists.end(), list, list + listSize);
                shapes.push_back(shape);
                shapeTable[slot] = static_cast<int32_t>(shapes.size());
                if (2 * shapes.size() > shapeTable.size()) GrowTable();
                return static_cast<int32_t>(shapes.size()) - 1;
            }
            const Shape& shape = shapes[static_cast<size_t>(entry - 1)];
            if (shape.hash == hash && shape.w == w && shape.h == h && shape.listSize == listSize &&
                (listSize == 0 ||
                 std::memcmp(gatheredLists.data() + shape.listOffset, list, listSize) == 0))
                return entry - 1;
        }
    }

    // The table of shapes at twice its size, kept at most half full.
    void GrowTable() {
        shapeTable.assign(2 * shapeTable.size(), 0);
        const size_t mask = shapeTable.size() - 1;
        for (size_t i = 0; i < shapes.size(); ++i) {
            size_t slot = shapes[i].hash & mask;
            while (shapeTable[slot] != 0) slot = (slot + 1) & mask;
            shapeTable[slot] = static_cast<int32_t>(i + 1);
        }
    }

    // A copy of the shape (w, h, list) with its first point (a rectangle:
    // its lower left corner) at the pixel corner `at`.
    void Gather(int64_t w, int64_t h, const uint8_t* list, uint32_t listSize, GridPoint at) {
        if (shapeTable.empty()) {
            // Reserved, not touched: the pages come as copies fill them.
            shapeTable.assign(kFirstTableSize, 0);
            copyShape.reserve(windowCopies);
            copyAt.reserve(windowCopies);
            sortedCopies.reserve(windowCopies);
            gatheredLists.reserve(kWindowBytes);
        }
        if (copyShape.size() == windowCopies) FlushGathered();
        int32_t index = FindShape(w, h, list, listSize);
        if (index < 0) {
            FlushGathered();
            index = FindShape(w, h, list, listSize);
            if (index < 0) {  // a point list longer than the whole window
                PutPolygon(list, listSize, Position(at), nullptr, 0);
                return;
            }
        }
        ++shapes[static_cast<size_t>(index)].count;
        copyShape.push_back(index);
        copyAt.push_back(at);
    }

    Point Position(GridPoint at) const {
        return Point{originX + int64_t{at.x} * stepX, originY + int64_t{at.y} * stepY};
    }

    // Every shape of the window once, in the order first met, with its copies.
    void FlushGathered() {
        if (copyShape.empty()) return;
        int32_t next = 0;
        for (Shape& shape : shapes) {
            shape.start = next;
            next += shape.count;
        }
        sortedCopies.resize(copyAt.size());
        for (size_t i = 0; i < copyAt.size(); ++i)
            sortedCopies[static_cast<size_t>(shapes[static_cast<size_t>(copyShape[i])].start++)] =
                copyAt[i];
        for (const Shape& shape : shapes) {
            GridPoint* first = sortedCopies.data() + shape.start - shape.count;
            SortCopies(first, shape.count);
            PlaceCopies(shape, first, shape.count);
        }
        std::fill(shapeTable.begin(), shapeTable.end(), 0);
        shapes.clear();
        gatheredLists.clear();
        copyShape.clear();
        copyAt.clear();
    }

    // Sorts at[0 .. n-1] by y, then x. The tracers emit shapes from the
    // picture's top row down, which is that order with the rows reversed:
    // seen, it is mended in linear time.
    static void SortCopies(GridPoint* at, int32_t n) {
        const auto topDown = [](const GridPoint& a, const GridPoint& b) {
            return a.y != b.y ? a.y > b.y : a.x < b.x;
        };
        if (std::is_sorted(at, at + n, topDown)) {
            std::reverse(at, at + n);
            for (int32_t i = 0; i < n;) {
                int32_t j = i + 1;
                while (j < n && at[j].y == at[i].y) ++j;
                std::reverse(at + i, at + j);
                i = j;
            }
            return;
        }
        std::sort(at, at + n, [](const GridPoint& a, const GridPoint& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
    }

    // How copies at[0 .. n-1] (sorted) lie: Fixed when one copy or a
    // repetition of fixed size places them (a regular row, column or
    // matrix), Line when they lie in one row or column at irregular
    // spacings, else Scattered.
    enum class Placement { Fixed, Line, Scattered };
    static Placement Classify(const GridPoint* at, int32_t n) {
        if (n == 1) return Placement::Fixed;
        bool sameX = true;
        for (int32_t i = 1; i < n && sameX; ++i) sameX = at[i].x == at[0].x;
        int32_t perRow = 1;
        while (perRow < n && at[perRow].y == at[0].y) ++perRow;
        if (sameX || perRow == n) {
            const auto step = [&](int32_t i) {
                return sameX ? at[i].y - at[i - 1].y : at[i].x - at[i - 1].x;
            };
            for (int32_t i = 2; i < n; ++i)
                if (step(i) != step(1)) return Placement::Line;
            return Placement::Fixed;
        }
        if (perRow < 2 || n % perRow != 0) return Placement::Scattered;
        const int32_t dx = at[1].x - at[0].x;
        const int32_t dy = at[perRow].y - at[0].y;
        for (int32_t i = 0; i < n; ++i)
            if (at[i].x != at[0].x + (i % perRow) * dx || at[i].y != at[0].y + (i / perRow) * dy)
                return Placement::Scattered;
        return Placement::Fixed;
    }

    // Records for the copies at[0 .. n-1] (sorted) of one shape: one when a
    // repetition of fixed size places them all; else a record with a row
    // repetition for each row whose spacings take clearly fewer bytes that
    // way (a byte each below 128 pixels, where a step in a list of
    // displacements takes two from 8 pixels on), and lists of displacements
    // for the rest. Records carry at most kMaxCopies spacings.
    void PlaceCopies(const Shape& shape, GridPoint* at, int32_t n) {
        const Placement placement = Classify(at, n);
        if (placement == Placement::Fixed) {
            PutCopies(shape, at, n);
            return;
        }
        if (placement == Placement::Scattered) {
            int32_t kept = 0;
            for (int32_t i = 0; i < n;) {
                int32_t j = i + 1;
                while (j < n && at[j].y == at[i].y) ++j;
                const int32_t rowsEnd = RepeatedRows(at, i, j, n);
                if (rowsEnd > j) {  // a matrix
                    PutCopies(shape, at + i, rowsEnd - i);
                    i = rowsEnd;
                    continue;
                }
                // The row's steps in a list, the one into it included.
                const int32_t from = std::max(i - 1, 0);
                const size_t inList = ListCost(at + from, j - from);
                size_t asRow = kRowRecordCost;
                const auto rowGrid = fineCopies ? ListGrid(at + i, j - i) : int64_t{1};
                for (int32_t k = i + 1; k < j; ++k)
                    asRow += UnsignedSize(static_cast<uint64_t>((at[k].x - at[k - 1].x) / rowGrid));
                if (j - i >= 2 && asRow < inList) {
                    for (int32_t k = i; k < j; k += kMaxCopies)
                        PutCopies(shape, at + k, std::min(kMaxCopies, j - k));
                } else {
                    std::move(at + i, at + j, at + kept);
                    kept += j - i;
                }
                i = j;
            }
            n = kept;
            ZOrderIfShorter(at, n);
        }
        for (int32_t done = 0; done < n; done += kMaxCopies)
            PutCopies(shape, at + done, std::min(kMaxCopies, n - done));
    }

    // The grid of a list of displacements between copies at[0 .. n-1] (in
    // units of stepX, stepY) in database units: the pixel grid; with fine
    // copies, whose steps are multiples of no set grid, their greatest
    // common divisor (halftone dots of one shape stand whole cells apart,
    // which then take a byte a step).
    int64_t ListGrid(const GridPoint* at, int32_t n) const {
        if (!fineCopies) return std::gcd(stepX, stepY);
        int64_t grid = 0;
        for (int32_t i = 1; i < n && grid != 1; ++i)
            grid = std::gcd(
                grid, std::gcd(int64_t{at[i].x} - at[i - 1].x, int64_t{at[i].y} - at[i - 1].y));
        return grid > 0 ? grid : 1;
    }

    // The bytes of the displacements from each of at[0 .. n-1] to the next.
    size_t ListCost(const GridPoint* at, int32_t n) const {
        const int64_t grid = ListGrid(at, n);
        const int64_t gx = stepX / grid, gy = stepY / grid;
        size_t cost = 0;
        for (int32_t i = 1; i < n; ++i)
            cost += GDeltaSize((int64_t{at[i].x} - at[i - 1].x) * gx,
                               (int64_t{at[i].y} - at[i - 1].y) * gy);
        return cost;
    }

    // Copies at[0 .. n-1] for a list of displacements (sorted by y, then x)
    // in Z order instead (by their interleaved x and y bits) where that
    // makes the list clearly shorter. Row order suits copies spread evenly
    // (a row's steps take a byte each); Z order keeps copies that lie close
    // together next to each other, as along the strokes of line art, whose
    // steps then repeat and compress well. Only a clear gain counts: row
    // order's bytes compress better.
    void ZOrderIfShorter(GridPoint* at, int32_t n) {
        if (n < 3) return;
        // Every step takes a byte at least: a list of fewer than 1.25 bytes
        // a step cannot lose a fifth.
        const size_t rowCost = ListCost(at, n);
        if (4 * rowCost <= 5 * static_cast<size_t>(n - 1)) return;
        const auto spread = [](uint32_t v) {  // v's bits to every other bit
            uint64_t b = v;
            b = (b | (b << 16)) & 0x0000FFFF0000FFFFULL;
            b = (b | (b << 8)) & 0x00FF00FF00FF00FFULL;
            b = (b | (b << 4)) & 0x0F0F0F0F0F0F0F0FULL;
            b = (b | (b << 2)) & 0x3333333333333333ULL;
            b = (b | (b << 1)) & 0x5555555555555555ULL;
            return b;
        };
        // Pixel corners are not negative; the keys take as many bits as the
        // largest coordinate needs, sorted by radix, 11 bits a pass.
        const size_t count = static_cast<size_t>(n);
        zKeys.resize(2 * count);
        zPoints.resize(2 * count);
        uint64_t all = 0;
        for (size_t i = 0; i < count; ++i) {
            zKeys[i] = spread(static_cast<uint32_t>(at[i].x)) |
                       (spread(static_cast<uint32_t>(at[i].y)) << 1);
            zPoints[i] = at[i];
            all |= zKeys[i];
        }
        uint64_t* keys = zKeys.data();
        uint64_t* keysTo = keys + count;
        GridPoint* points = zPoints.data();
        GridPoint* pointsTo = points + count;
        for (int shift = 0; shift < 64 && (all >> shift) != 0; shift += 11) {
            size_t buckets[2049] = {};
            for (size_t i = 0; i < count; ++i) ++buckets[((keys[i] >> shift) & 2047) + 1];
            for (size_t d = 1; d <= 2048; ++d) buckets[d] += buckets[d - 1];
            for (size_t i = 0; i < count; ++i) {
                const size_t to = buckets[(keys[i] >> shift) & 2047]++;
                keysTo[to] = keys[i];
                pointsTo[to] = points[i];
            }
            std::swap(keys, keysTo);
            std::swap(points, pointsTo);
        }
        if (5 * ListCost(points, n) < 4 * rowCost) std::copy(points, points + n, at);
    }

    // Where the rows from at[i .. j-1] (one row of copies at a regular step)
    // stop repeating it at one step in y: the end of the matrix they form
    // with it, or j when the next row does not repeat it. (A window's end
    // can cut a matrix, the rest of a row or another shape's copies can
    // join it.)
    static int32_t RepeatedRows(const GridPoint* at, int32_t i, int32_t j, int32_t n) {
        const int32_t perRow = j - i;
        if (perRow < 2) return j;
        const int32_t step = at[i + 1].x - at[i].x;
        for (int32_t k = i + 2; k < j; ++k)
            if (at[k].x - at[k - 1].x != step) return j;
        int32_t end = j;  // rows at[i .. end-1] form the matrix so far
        int32_t dy = 0;
        while (end + perRow <= n) {
            // The next row: exactly perRow copies in the first row's columns,
            // one step above the row before.
            const int32_t y = at[end].y;
            if (end + perRow < n && at[end + perRow].y == y) break;
            bool same = true;
            for (int32_t k = 0; k < perRow && same; ++k)
                same = at[end + k].y == y && at[end + k].x == at[i + k].x;
            if (!same) break;
            if (dy == 0) dy = y - at[end - 1].y;
            if (y - at[end - 1].y != dy) break;
            end += perRow;
        }
        return end;
    }

    // One record for the copies at[0 .. n-1] (sorted) of a shape.
    void PutCopies(const Shape& shape, const GridPoint* at, int32_t n) {
        const size_t size = RepetitionOf(at, n);
        const Point first = Position(at[0]);
        if (shape.w < 0)  // a dot's cell, by reference
            PutPlacement(static_cast<int32_t>(-1 - shape.w), first, repetition.data(), size);
        else if (shape.listSize == 0)
            PutRectangle(shape.w, shape.h, first.x, first.y, repetition.data(), size);
        else
            PutPolygon(gatheredLists.data() + shape.listOffset, shape.listSize, first,
                       repetition.data(), size);
    }

    // The repetition that places copies at[0 .. n-1] (sorted), into
    // `repetition`: none for one copy; a row, a column or a matrix at regular
    // steps; a row or a column of irregular spacings (stored in pixels); else
    // a list of displacements.
    size_t RepetitionOf(const GridPoint* at, int32_t n) {
        if (n == 1) return 0;
        if (repetition.size() < kFixedRepetitionRoom) repetition.resize(kFixedRepetitionRoom);
        uint8_t* r = repetition.data();
        const auto count = static_cast<uint64_t>(n);
        const auto ex = static_cast<uint64_t>(stepX), ey = static_cast<uint64_t>(stepY);
        int32_t perRow = 1;
        while (perRow < n && at[perRow].y == at[0].y) ++perRow;
        const bool oneRow = perRow == n;
        if (Classify(at, n) == Placement::Fixed) {
            const auto dx = static_cast<uint64_t>(at[1].x - at[0].x) * ex;
            uint8_t* end;
            if (oneRow)
                end = PutRow(r, count, dx);
            else if (perRow == 1)
                end = PutColumn(r, count, static_cast<uint64_t>(at[1].y - at[0].y) * ey);
            else
                end = PutMatrix(r, static_cast<uint64_t>(perRow),
                                count / static_cast<uint64_t>(perRow), dx,
                                static_cast<uint64_t>(at[perRow].y - at[0].y) * ey);
            return static_cast<size_t>(end - r);
        }
        // Spacings of their own: n is at most kMaxCopies here.
        const size_t room = 16 + 2 * kMaxIntegerBytes * static_cast<size_t>(n);
        if (repetition.size() < room) repetition.resize(room);
        r = repetition.data();
        bool oneColumn = true;
        for (int32_t i = 1; i < n && oneColumn; ++i) oneColumn = at[i].x == at[0].x;
        if (oneRow || oneColumn) {
            if (spaces.size() < static_cast<size_t>(n)) spaces.resize(static_cast<size_t>(n));
            for (int32_t i = 1; i < n; ++i)
                spaces[static_cast<size_t>(i - 1)] =
                    oneRow ? static_cast<uint64_t>(at[i].x - at[i - 1].x) * ex
                           : static_cast<uint64_t>(at[i].y - at[i - 1].y) * ey;
            const auto grid = fineCopies ? static_cast<uint64_t>(ListGrid(at, n))
                              : oneRow   ? ex
                                         : ey;
            uint8_t* end = oneRow ? PutGriddedRow(r, spaces.data(), count, grid)
                                  : PutGriddedColumn(r, spaces.data(), count, grid);
            return static_cast<size_t>(end - r);
        }
        if (steps.size() < 2 * static_cast<size_t>(n)) steps.resize(2 * static_cast<size_t>(n));
        for (int32_t i = 1; i < n; ++i) {
            steps[2 * static_cast<size_t>(i) - 2] = (int64_t{at[i].x} - at[i - 1].x) * stepX;
            steps[2 * static_cast<size_t>(i) - 1] = (int64_t{at[i].y} - at[i - 1].y) * stepY;
        }
        return static_cast<size_t>(PutGriddedDisplacements(r, steps.data(), count,
                                                           static_cast<uint64_t>(ListGrid(at, n))) -
                                   r);
    }

    // --- Box-mode rows held while the rows below repeat them ---------------------------------

    // The held rows' runs. Rows that repeat go out as one record per run
    // width. A single row's runs are sorted by width in one pass (no
    // sorting) for widths up to kCollectedWidths: four or more of one width
    // at regular steps become one record with a row repetition; the rest
    // join the shapes gathered for repetitions over many rows.
    void FlushHeld() {
        if (heldRows == 0) return;
        RowRun* runs = held.data();
        if (heldRows > 1) {
            PutSortedRuns(runs, heldCount);
            heldRows = 0;
            return;
        }
        int32_t touchedCount = 0;
        ++rowStamp;
        for (int32_t k = 0; k < heldCount; ++k) {
            const int32_t width = runs[k].end - runs[k].start;
            if (width < 1) continue;
            if (width > kCollectedWidths) {
                Gather(width * edgeX, edgeY, nullptr, 0, GridPoint{runs[k].start, heldLow});
                continue;
            }
            RowWidth& c = rowWidths[static_cast<size_t>(width)];
            if (c.stamp != rowStamp) {
                if (c.xs.empty()) c.xs.resize(kMaxGroup);
                c.stamp = rowStamp;
                c.count = 0;
                touched[touchedCount++] = width;
            }
            if (c.count == kMaxGroup) PlaceRowRuns(width);
            c.xs[static_cast<size_t>(c.count++)] = runs[k].start;
        }
        for (int32_t t = 0; t < touchedCount; ++t) PlaceRowRuns(touched[t]);
        heldRows = 0;
    }

    // The held row's runs of one width.
    void PlaceRowRuns(int32_t width) {
        RowWidth& c = rowWidths[static_cast<size_t>(width)];
        const int32_t* xs = c.xs.data();
        bool regular = c.count >= 4;
        for (int32_t k = 2; k < c.count && regular; ++k)
            regular = xs[k] - xs[k - 1] == xs[1] - xs[0];
        if (regular) {
            int64_t* at = heldX.get();
            for (int32_t k = 0; k < c.count; ++k) at[k] = originX + int64_t{xs[k]} * edgeX;
            PutBoxes(width * edgeX, edgeY, at, c.count, originY + int64_t{heldLow} * edgeY, 1, 0);
        } else {
            for (int32_t k = 0; k < c.count; ++k)
                Gather(width * edgeX, edgeY, nullptr, 0, GridPoint{xs[k], heldLow});
        }
        c.count = 0;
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

    void AddRow(int32_t y, const RowRun* runs, int32_t count) {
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
        FlushHeld();
        FlushGathered();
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
                Gather((right - left) * edgeX, (top - bottom) * edgeY, nullptr, 0,
                       GridPoint{static_cast<int32_t>(left), static_cast<int32_t>(bottom)});
                return;
            }
        }
        Point* pts = polygonPoints.data();
        for (int32_t i = 0; i < n; ++i)
            pts[i] = Point{originX + simplified[static_cast<size_t>(i)].x * edgeX,
                           originY + simplified[static_cast<size_t>(i)].y * edgeY};
        const size_t listRoom = PointListRoom(n);
        if (pointList.size() < listRoom) pointList.resize(listRoom);
        const size_t listSize =
            static_cast<size_t>(PutPolygonPointList(pointList.data(), pts, n) - pointList.data());
        Gather(0, 0, pointList.data(), static_cast<uint32_t>(listSize), simplified[0]);
    }

    // A halftone dot's polygon, gathered with its copies: its point list
    // relative to its first point, which stands at the copy's position.
    void GatherFinePolygon(const FinePoint* points, int32_t count) {
        if (count < 3) return;  // no area
        if (polygonPoints.size() < static_cast<size_t>(count))
            polygonPoints.resize(static_cast<size_t>(count));
        Point* pts = polygonPoints.data();
        for (int32_t i = 0; i < count; ++i) pts[i] = Point{points[i].x, points[i].y};
        const size_t listRoom = PointListRoom(count);
        if (pointList.size() < listRoom) pointList.resize(listRoom);
        const size_t listSize = static_cast<size_t>(
            PutPolygonPointList(pointList.data(), pts, count) - pointList.data());
        Gather(0, 0, pointList.data(), static_cast<uint32_t>(listSize),
               GridPoint{static_cast<int32_t>(points[0].x), static_cast<int32_t>(points[0].y)});
    }

    void AddFinePolygon(const FinePoint* points, int32_t count) {
        if (count < 3) return;  // no area
        if (polygonPoints.size() < static_cast<size_t>(count))
            polygonPoints.resize(static_cast<size_t>(count));
        Point* pts = polygonPoints.data();
        for (int32_t i = 0; i < count; ++i)
            pts[i] = Point{originX + points[i].x, originY + points[i].y};
        const size_t listRoom = PointListRoom(count);
        if (pointList.size() < listRoom) pointList.resize(listRoom);
        const size_t listSize = static_cast<size_t>(
            PutPolygonPointList(pointList.data(), pts, count) - pointList.data());
        PutPolygon(pointList.data(), listSize, pts[0], nullptr, 0);
    }

    // One POLYGON with the point list list[0 .. listSize-1], its first point
    // at `at`, and the repetition repetition[0 .. repetitionSize-1] (none
    // when 0).
    void PutPolygon(const uint8_t* list, size_t listSize, Point at, const uint8_t* repetition,
                    size_t repetitionSize) {
        const bool sameList = haveList && listSize == modalList.size() &&
                              std::memcmp(list, modalList.data(), listSize) == 0;
        uint8_t* p = Room(2 + 4 * kMaxIntegerBytes + listSize + repetitionSize);
        uint8_t info = 0;
        if (!haveLayer || modalLayer != layer) info |= 0x01;
        if (!haveDatatype || modalDatatype != datatype) info |= 0x02;
        if (!sameList) info |= 0x20;
        if (at.x != modalX) info |= 0x10;
        if (at.y != modalY) info |= 0x08;
        if (repetitionSize > 0) info |= 0x04;
        *p++ = kPolygon;
        *p++ = info;
        if (info & 0x01) p = PutUnsigned(p, static_cast<uint64_t>(layer));
        if (info & 0x02) p = PutUnsigned(p, static_cast<uint64_t>(datatype));
        if (info & 0x20) {
            std::memcpy(p, list, listSize);
            p += listSize;
            modalList.assign(list, list + listSize);
            haveList = true;
        }
        if (info & 0x10) p = PutSigned(p, at.x - modalX);
        if (info & 0x08) p = PutSigned(p, at.y - modalY);
        if (info & 0x04) p = PutRepetition(p, repetition, repetitionSize);
        blockNext = p;
        haveLayer = haveDatatype = true;
        modalLayer = layer;
        modalDatatype = datatype;
        modalX = at.x;
        modalY = at.y;
    }

    OutputSink& sink;
    std::unique_ptr<uint8_t[]> out;
    uint8_t* outNext = nullptr;
    uint64_t position = 0;
    uint32_t crc = 0;

    std::unique_ptr<uint8_t[]> block;
    uint8_t* blockNext = nullptr;
    int level;

    // The compressing thread (started at the first full block), the queue
    // and the blocks that went out, for reuse.
    libdeflate_compressor* compressors[2] = {nullptr, nullptr};
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<std::unique_ptr<Block>> queue;
    std::vector<std::unique_ptr<Block>> spareBlocks;
    bool writing = false;  // a thread is writing blocks out
    bool stopping = false;
    std::exception_ptr failure;

    int64_t edgeX = 1, edgeY = 1, originX = 0, originY = 0;
    // The units of a gathered copy's position: a pixel edge, or by
    // reference a database unit (placements stand anywhere on the fine
    // grid).
    int64_t stepX = 1, stepY = 1;
    std::vector<LayoutLayer> layers;
    int32_t layer = 0, datatype = 0;
    uint64_t cellNamePosition = 0;

    // Modal variables, as the reader keeps them.
    bool haveLayer = false, haveDatatype = false, haveWidth = false, haveHeight = false;
    int32_t modalLayer = 0, modalDatatype = 0;
    int64_t modalWidth = 0, modalHeight = 0, modalX = 0, modalY = 0;
    bool haveRepetition = false;
    std::vector<uint8_t> modalRepetition;
    bool haveList = false;
    std::vector<uint8_t> modalList;

    std::unique_ptr<uint8_t[]> repetitionScratch{new uint8_t[kRepetitionRoom]};
    std::unique_ptr<uint64_t[]> spaceScratch{new uint64_t[kMaxGroup]};

    std::vector<Shape> shapes;
    std::vector<int32_t> shapeTable;  // open addressing: shape index + 1, 0 empty
    std::vector<uint8_t> gatheredLists;
    std::vector<int32_t> copyShape;
    std::vector<GridPoint> copyAt;
    std::vector<GridPoint> sortedCopies;
    std::vector<uint64_t> zKeys;
    std::vector<GridPoint> zPoints;
    std::vector<uint8_t> repetition;
    std::vector<uint64_t> spaces;
    std::vector<int64_t> steps;

    // One row's runs of one width, collected in FlushHeld.
    struct RowWidth {
        std::vector<int32_t> xs;  // kMaxGroup, from the first use
        int32_t count = 0;
        uint32_t stamp = 0;  // the row that last added to it
    };
    uint32_t rowStamp = 0;
    int32_t touched[kCollectedWidths + 1] = {};
    std::vector<RowWidth> rowWidths{static_cast<size_t>(kCollectedWidths) + 1};

    std::vector<RowRun> held;
    std::unique_ptr<int64_t[]> heldX{new int64_t[kMaxGroup]};
    int32_t heldCount = 0, heldRows = 0, heldLow = 0, heldHigh = 0;

    std::vector<GridPoint> simplified;
    std::vector<Point> polygonPoints;
    std::vector<uint8_t> pointList;

    // By reference: the top cell's name, the dots' cells (reference numbers
    // 1, 2, ...) and the modal placement cell and position.
    struct DotCell {
        std::string name;
        int32_t layer, datatype;
        std::vector<FinePoint> points;
    };
    bool byReference = false;
    bool fineCopies = false;  // fine geometry gathered, positions in database units
    size_t windowCopies = kWindowCopies;
    std::string topName;
    std::unique_ptr<DotCellNames> dotNames;
    std::vector<DotCell> dotCells;
    bool havePlacementCell = false;
    int32_t modalPlacementCell = 0;
    int64_t modalPlacementX = 0, modalPlacementY = 0;

    // One PLACEMENT of dot cell `cell` (reference number cell + 1) at `at`,
    // upright, with the repetition repetition[0 .. repetitionSize-1].
    void PutPlacement(int32_t cell, Point at, const uint8_t* repetition, size_t repetitionSize) {
        uint8_t* p = Room(2 + 3 * kMaxIntegerBytes + repetitionSize);
        uint8_t info = 0;
        if (!havePlacementCell || modalPlacementCell != cell) info |= 0xC0;  // by number
        if (at.x != modalPlacementX) info |= 0x20;
        if (at.y != modalPlacementY) info |= 0x10;
        if (repetitionSize > 0) info |= 0x08;
        *p++ = kPlacement;
        *p++ = info;
        if (info & 0x80) p = PutUnsigned(p, static_cast<uint64_t>(cell) + 1);
        if (info & 0x20) p = PutSigned(p, at.x - modalPlacementX);
        if (info & 0x10) p = PutSigned(p, at.y - modalPlacementY);
        if (info & 0x08) p = PutRepetition(p, repetition, repetitionSize);
        blockNext = p;
        havePlacementCell = true;
        modalPlacementCell = cell;
        modalPlacementX = at.x;
        modalPlacementY = at.y;
    }

    // The dots' cells after the top one: CELL and its one shape, each cell
    // starting with the modal variables unset and the position at (0, 0).
    void PutDotCells() {
        for (size_t i = 0; i < dotCells.size(); ++i) {
            const DotCell& cell = dotCells[i];
            uint8_t* p = Room(1 + kMaxIntegerBytes);
            *p++ = kCellByNumber;
            blockNext = PutUnsigned(p, i + 1);
            haveLayer = haveDatatype = haveWidth = haveHeight = haveRepetition = haveList = false;
            modalX = modalY = 0;
            layer = cell.layer;
            datatype = cell.datatype;
            const std::vector<FinePoint>& q = cell.points;
            if (q.size() == 4 && q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y &&
                q[3].x == q[0].x && q[0].x < q[1].x && q[1].y < q[2].y) {
                PutRectangle(q[1].x - q[0].x, q[2].y - q[1].y, q[0].x, q[0].y, nullptr, 0);
                continue;
            }
            const auto count = static_cast<int32_t>(q.size());
            if (polygonPoints.size() < q.size()) polygonPoints.resize(q.size());
            Point* pts = polygonPoints.data();
            for (int32_t k = 0; k < count; ++k) pts[k] = Point{q[k].x, q[k].y};
            const size_t listRoom = PointListRoom(count);
            if (pointList.size() < listRoom) pointList.resize(listRoom);
            const size_t listSize = static_cast<size_t>(
                PutPolygonPointList(pointList.data(), pts, count) - pointList.data());
            PutPolygon(pointList.data(), listSize, pts[0], nullptr, 0);
        }
    }
};

OasisWriter::OasisWriter(OutputSink& sink, int compressionLevel)
    : impl_(std::make_unique<Impl>(sink, compressionLevel)) {}

OasisWriter::~OasisWriter() = default;

void OasisWriter::WriteHeader(const LayoutPlan& plan) {
    Impl& s = *impl_;
    s.edgeX = plan.edgeX;
    s.edgeY = plan.edgeY;
    s.byReference = plan.cellsByReference;
    s.fineCopies = plan.fineCopies || plan.cellsByReference;
    s.stepX = s.fineCopies ? 1 : plan.edgeX;
    s.stepY = s.fineCopies ? 1 : plan.edgeY;
    if (s.fineCopies) s.windowCopies = kFineWindowCopies;
    s.topName = plan.cellName;
    s.dotNames = std::make_unique<DotCellNames>(plan.cellName);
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

    std::vector<uint8_t> name(plan.cellName.size() + 16);
    p = name.data();
    if (!s.byReference) {
        // By reference the names follow the cells, all in one table.
        s.cellNamePosition = s.Position();
        *p++ = kCellNameImplicit;
        p = PutString(p, plan.cellName.data(), plan.cellName.size());
    }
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

namespace {
// With fine copies gathered positions are in database units: grid geometry,
// gathered in pixels, would land elsewhere.
void RefuseGrid(bool fineCopies) {
    if (fineCopies)
        throw std::logic_error("an OASIS writer of dots by reference takes no grid geometry");
}
}  // namespace

void OasisWriter::WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Impl& s = *impl_;
    RefuseGrid(s.fineCopies);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if (x0 == x1 || y0 == y1) return;  // no area
    s.Gather((int64_t{x1} - x0) * s.edgeX, (int64_t{y1} - y0) * s.edgeY, nullptr, 0,
             GridPoint{x0, y0});
}

void OasisWriter::WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) {
    RefuseGrid(impl_->fineCopies);
    impl_->AddRow(y, runs, count);
}

void OasisWriter::WritePolygon(const GridPoint* points, int32_t count) {
    RefuseGrid(impl_->fineCopies);
    impl_->AddPolygon(points, count);
}

void OasisWriter::WriteFinePolygon(const FinePoint* points, int32_t count) {
    Impl& s = *impl_;
    if (s.fineCopies)
        s.GatherFinePolygon(points, count);
    else
        s.AddFinePolygon(points, count);
}

void OasisWriter::WriteFineBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Impl& s = *impl_;
    if (s.fineCopies) {
        s.Gather(x1 - x0, y1 - y0, nullptr, 0,
                 GridPoint{static_cast<int32_t>(x0), static_cast<int32_t>(y0)});
        return;
    }
    s.PutRectangle(x1 - x0, y1 - y0, s.originX + x0, s.originY + y0, nullptr, 0);
}

int32_t OasisWriter::DefineFineCell(const FinePoint* points, int32_t count) {
    Impl& s = *impl_;
    if (!s.byReference) throw std::logic_error("this OASIS writer was not opened for cells");
    s.dotCells.push_back(Impl::DotCell{s.dotNames->Next(points, count), s.layer, s.datatype,
                                       std::vector<FinePoint>(points, points + count)});
    return static_cast<int32_t>(s.dotCells.size()) - 1;
}

void OasisWriter::PlaceFineCell(int32_t cell, int64_t x, int64_t y, int32_t n, int64_t step) {
    Impl& s = *impl_;
    if (cell < 0 || static_cast<size_t>(cell) >= s.dotCells.size())
        throw std::logic_error("no such dot cell");
    // Gathered like shapes, so that copies of a cell anywhere in the window
    // share repetitions; positions in database units from the grid's origin.
    for (int32_t i = 0; i < n; ++i)
        s.Gather(-1 - int64_t{cell}, 0, nullptr, 0,
                 GridPoint{static_cast<int32_t>(x + i * step), static_cast<int32_t>(y)});
}

void OasisWriter::Finish() {
    Impl& s = *impl_;
    s.FlushShapes();
    if (s.byReference) {
        s.PutDotCells();
        s.EmitBlock(true);
        // The cell names, the top's first (reference number 0), as one table.
        s.cellNamePosition = s.Position();
        std::vector<uint8_t> names(1 + kMaxIntegerBytes + s.topName.size());
        uint8_t* p = PutString(names.data() + 1, s.topName.data(), s.topName.size());
        names[0] = kCellNameImplicit;
        s.PutOut(names.data(), static_cast<size_t>(p - names.data()));
        for (const Impl::DotCell& cell : s.dotCells) {
            names.resize(1 + kMaxIntegerBytes + cell.name.size());
            names[0] = kCellNameImplicit;
            p = PutString(names.data() + 1, cell.name.data(), cell.name.size());
            s.PutOut(names.data(), static_cast<size_t>(p - names.data()));
        }
    }
    s.EmitBlock(true);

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
    const uint32_t crc = s.crc;
    const uint8_t signature[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                  static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
    s.sink.Write(reinterpret_cast<const char*>(signature), 4);
}

}  // namespace pixoran
