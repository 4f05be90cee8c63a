// The byte encodings of GDSII stream records: big-endian integers, the
// 8-byte excess-64 base-16 reals, record headers. Private to the writers.
#pragma once

#include <cstdint>
#include <cstring>

namespace pixoran::gdsii {

// Record types with their data types (record type in the high byte).
enum RecordId : uint16_t {
    kHeader = 0x0002,
    kBgnLib = 0x0102,
    kLibName = 0x0206,
    kUnits = 0x0305,
    kEndLib = 0x0400,
    kBgnStr = 0x0502,
    kStrName = 0x0606,
    kEndStr = 0x0700,
    kBoundary = 0x0800,
    kLayer = 0x0D02,
    kDatatype = 0x0E02,
    kXy = 0x1003,
    kEndEl = 0x1100,
    kSref = 0x0A00,
    kAref = 0x0B00,
    kSname = 0x1206,
    kColRow = 0x1302,
};

// The most columns (and rows) of an AREF: COLROW holds signed 16-bit counts.
inline constexpr int32_t kMaxArrayColumns = 32767;

// The two reals of the UNITS record for 1 nm database units and 1 µm user
// units, as layout tools write them: 0.001 (database unit in user units) and
// 1e-9 (database unit in metres). Each is the double nearest the value,
// rounded to the format's 56-bit mantissa: 0x3E4189374BC6A7F0 is 0.001
// rounded, 0x3944B82FA09B5A54 is the double 1e-9 (a hair above 1e-9) rounded,
// one unit in the last place above 1e-9 rounded directly.
inline constexpr uint8_t kUserUnitReal[8] = {0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xF0};
inline constexpr uint8_t kMetreUnitReal[8] = {0x39, 0x44, 0xB8, 0x2F, 0xA0, 0x9B, 0x5A, 0x54};

// The largest XY record: 8191 points (8190 and the closing one), 65532 bytes
// with its header, under the 65535 that the unsigned length field holds.
inline constexpr int32_t kMaxXyPoints = 8191;

inline uint8_t* PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    return p + 2;
}

inline uint8_t* PutI32(uint8_t* p, int32_t value) {
    const uint32_t v = __builtin_bswap32(static_cast<uint32_t>(value));
    std::memcpy(p, &v, 4);
    return p + 4;
}

// A record header: total length (header included, even) and the record id.
inline uint8_t* PutRecord(uint8_t* p, size_t length, RecordId id) {
    return PutU16(PutU16(p, static_cast<uint16_t>(length)), id);
}

// A string record, padded with one NUL to an even length.
inline uint8_t* PutString(uint8_t* p, RecordId id, const char* text, size_t size) {
    const size_t padded = size + (size & 1);
    p = PutRecord(p, 4 + padded, id);
    std::memcpy(p, text, size);
    if (padded != size) p[size] = 0;
    return p + padded;
}

// The 8-byte real of `value`: sign, 7-bit exponent of 16 biased by 64, 56-bit
// mantissa (value = mantissa / 2^56 × 16^(exponent − 64)), rounded to
// nearest. Only the tests use it, to check the constants above; the writer
// writes no other real.
inline void EncodeReal(double value, uint8_t out[8]) {
    std::memset(out, 0, 8);
    if (value == 0) return;
    uint8_t sign = 0;
    if (value < 0) {
        sign = 0x80;
        value = -value;
    }
    int exponent = 64;
    while (value >= 1) {
        value /= 16;
        ++exponent;
    }
    while (value < 1.0 / 16) {
        value *= 16;
        --exponent;
    }
    // value in [1/16, 1): scale the double's 53 bits exactly into 56.
    uint64_t mantissa = static_cast<uint64_t>(value * 72057594037927936.0 + 0.5);  // 2^56
    if (mantissa >> 56) {
        mantissa >>= 4;
        ++exponent;
    }
    out[0] = static_cast<uint8_t>(sign | exponent);
    for (int i = 7; i >= 1; --i) {
        out[i] = static_cast<uint8_t>(mantissa);
        mantissa >>= 8;
    }
}

}  // namespace pixoran::gdsii
