// The byte encodings of OASIS records: integers, reals, strings, point lists
// and repetitions, each written at a pointer that it returns advanced. Private
// to the writers; the tests check them against the format's tables.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixoran/geometry/geometry_sink.h"

namespace pixoran::oasis {

enum RecordId : uint8_t {
    kStart = 1,
    kEnd = 2,
    kCellNameImplicit = 3,
    kCellByNumber = 13,
    kXyRelative = 16,
    kPlacement = 17,
    kRectangle = 20,
    kPolygon = 21,
    kCBlock = 34,
};

// The most bytes PutUnsigned and PutSigned write for a 64-bit value.
inline constexpr size_t kMaxIntegerBytes = 10;

// The bytes PutUnsigned writes for `value`.
inline size_t UnsignedSize(uint64_t value) {
    return value < 0x80 ? 1 : (static_cast<size_t>(std::bit_width(value)) + 6) / 7;
}

// Unsigned integer: 7 bits a byte, least significant group first, the high
// bit set on every byte but the last.
inline uint8_t* PutUnsigned(uint8_t* p, uint64_t value) {
    while (value >= 0x80) {
        *p++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<uint8_t>(value);
    return p;
}

// Signed integer: the magnitude shifted left by one with the sign in bit 0,
// then as an unsigned integer.
inline uint8_t* PutSigned(uint8_t* p, int64_t value) {
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return PutUnsigned(p, (magnitude << 1) | (value < 0 ? 1u : 0u));
}

// A real that is a whole number: type 0 (positive) or 1 (negative), then the
// magnitude as an unsigned integer.
inline uint8_t* PutWholeReal(uint8_t* p, int64_t value) {
    *p++ = value < 0 ? 1 : 0;
    return PutUnsigned(
        p, value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

// An a-, b- or n-string: its length, then its bytes.
inline uint8_t* PutString(uint8_t* p, const char* text, size_t size) {
    p = PutUnsigned(p, size);
    std::memcpy(p, text, size);
    return p + size;
}

// --- Point lists ---------------------------------------------------------------------------

// A polygon vertex in database units.
struct Point {
    int64_t x;
    int64_t y;
    friend bool operator==(const Point&, const Point&) = default;
};

// The most bytes EncodePointList writes for `count` points.
inline size_t PointListRoom(int32_t count) {
    return 1 + kMaxIntegerBytes + 2 * kMaxIntegerBytes * static_cast<size_t>(count);
}

// The point list of the closed polygon points[0 .. count-1] (count >= 3, no
// repeated or straight-through points), relative to points[0]: type 0 or 1
// (Manhattan, horizontal or vertical first; count - 2 one-dimensional deltas,
// the last two edges implied) when the edges alternate between horizontal
// and vertical, else type 2 (Manhattan 2-deltas) when all are axis-parallel,
// else type 4 (general g-deltas); types 2 and 4 store count - 1 deltas, the
// closing edge implied. Returns the end of what it wrote.
uint8_t* PutPolygonPointList(uint8_t* p, const Point* points, int32_t count);

// --- Repetitions ---------------------------------------------------------------------------

// Type 1: nx columns × ny rows (both >= 2), steps dx and dy.
inline uint8_t* PutMatrix(uint8_t* p, uint64_t nx, uint64_t ny, uint64_t dx, uint64_t dy) {
    *p++ = 1;
    return PutUnsigned(PutUnsigned(PutUnsigned(PutUnsigned(p, nx - 2), ny - 2), dx), dy);
}

// Type 2: n >= 2 copies along x, step dx.
inline uint8_t* PutRow(uint8_t* p, uint64_t n, uint64_t dx) {
    *p++ = 2;
    return PutUnsigned(PutUnsigned(p, n - 2), dx);
}

// Type 3: n >= 2 copies along y, step dy.
inline uint8_t* PutColumn(uint8_t* p, uint64_t n, uint64_t dy) {
    *p++ = 3;
    return PutUnsigned(PutUnsigned(p, n - 2), dy);
}

// Type 4: n >= 2 copies along x with their own spacings, spaces[0 .. n-2]
// (each the distance from the copy before).
inline uint8_t* PutIrregularRow(uint8_t* p, const uint64_t* spaces, uint64_t n) {
    *p++ = 4;
    p = PutUnsigned(p, n - 2);
    for (uint64_t i = 0; i + 1 < n; ++i) p = PutUnsigned(p, spaces[i]);
    return p;
}

// Type 5: the same with every spacing a multiple of `grid`, stored divided by
// it (a pixel edge: one byte a spacing for spacings below 128 pixels).
inline uint8_t* PutGriddedRow(uint8_t* p, const uint64_t* spaces, uint64_t n, uint64_t grid) {
    *p++ = 5;
    p = PutUnsigned(PutUnsigned(p, n - 2), grid);
    for (uint64_t i = 0; i + 1 < n; ++i) p = PutUnsigned(p, spaces[i] / grid);
    return p;
}

// Type 7: n >= 2 copies along y with their own spacings, each a multiple of
// `grid`, stored divided by it.
inline uint8_t* PutGriddedColumn(uint8_t* p, const uint64_t* spaces, uint64_t n, uint64_t grid) {
    *p++ = 7;
    p = PutUnsigned(PutUnsigned(p, n - 2), grid);
    for (uint64_t i = 0; i + 1 < n; ++i) p = PutUnsigned(p, spaces[i] / grid);
    return p;
}

// A g-delta: the first form (one integer: magnitude, one of eight directions,
// bit 0 clear) for steps along an axis or a diagonal, else the second form
// (x's magnitude and sign with bit 0 set, then y as a signed integer).
inline uint8_t* PutGDelta(uint8_t* p, int64_t dx, int64_t dy) {
    const uint64_t ax =
        dx < 0 ? uint64_t{0} - static_cast<uint64_t>(dx) : static_cast<uint64_t>(dx);
    const uint64_t ay =
        dy < 0 ? uint64_t{0} - static_cast<uint64_t>(dy) : static_cast<uint64_t>(dy);
    int direction = -1;
    uint64_t magnitude = 0;
    if (dy == 0) {
        direction = dx >= 0 ? 0 : 2;  // east, west
        magnitude = ax;
    } else if (dx == 0) {
        direction = dy > 0 ? 1 : 3;  // north, south
        magnitude = ay;
    } else if (ax == ay) {
        direction = dx > 0 ? (dy > 0 ? 4 : 7) : (dy > 0 ? 5 : 6);  // NE, SE, NW, SW
        magnitude = ax;
    }
    if (direction >= 0)
        return PutUnsigned(p, (magnitude << 4) | (static_cast<uint64_t>(direction) << 1));
    p = PutUnsigned(p, (ax << 2) | (dx < 0 ? 2u : 0u) | 1u);
    return PutSigned(p, dy);
}

// The bytes PutGDelta writes for (dx, dy), without writing them.
inline size_t GDeltaSize(int64_t dx, int64_t dy) {
    const uint64_t ax =
        dx < 0 ? uint64_t{0} - static_cast<uint64_t>(dx) : static_cast<uint64_t>(dx);
    const uint64_t ay =
        dy < 0 ? uint64_t{0} - static_cast<uint64_t>(dy) : static_cast<uint64_t>(dy);
    if (dx == 0 || dy == 0 || ax == ay) return UnsignedSize(std::max(ax, ay) << 4);
    return UnsignedSize((ax << 2) | 3) + UnsignedSize((ay << 1) | 1);
}

// Type 11: n >= 2 copies at arbitrary displacements, each from the copy
// before, steps[0 .. n-2] as (dx, dy) pairs that are multiples of `grid`.
inline uint8_t* PutGriddedDisplacements(uint8_t* p, const int64_t* steps, uint64_t n,
                                        uint64_t grid) {
    *p++ = 11;
    p = PutUnsigned(PutUnsigned(p, n - 2), grid);
    const int64_t g = static_cast<int64_t>(grid);
    for (uint64_t i = 0; i + 1 < n; ++i) p = PutGDelta(p, steps[2 * i] / g, steps[2 * i + 1] / g);
    return p;
}

}  // namespace pixoran::oasis
