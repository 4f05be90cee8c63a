// The five conversion settings and the rules by which their texts are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pixoran {

struct ConversionSettings {
    int32_t PixelSizeUm = 1;        // edge of one picture pixel in micrometres, 1..10000
    int32_t ThresholdLevel = 127;   // brightness threshold, 0..255 (the slider's range)
    int32_t MaxPolygonNodes = 200;  // node budget of one traced polygon, 200..30000
    bool Invert = false;            // swap which side of the threshold becomes black
    bool UsePolygons = false;       // trace polygons instead of one box per row run
};

inline constexpr int32_t kMinPixelSizeUm = 1;
inline constexpr int32_t kMaxPixelSizeUm = 10000;
inline constexpr int32_t kMinPolygonNodes = 200;
inline constexpr int32_t kMaxPolygonNodes = 30000;

// Converts an integer text, accepting exactly:
//   any number of leading spaces (U+0020 only), at most one "+" or "-", then
//   either decimal digits (value with its sign within -2147483648..2147483647)
//   or a prefix "$", "x", "X", "0x", "0X" and hexadecimal digits (at most
//   FFFFFFFF, taken as a 32-bit two's-complement pattern, then negated by "-").
// Nothing may follow the digits. Anything else throws EConvertError with
// "''<text>'' is not a valid integer value", the text exactly as given.
int32_t StrToInt(std::string_view text);

// Formats like "%i".
std::string IntToStr(int32_t value);

// The pixel size in micrometres of a text: StrToInt, clamped to 1..10000.
int32_t PixelSizeUmOfText(std::string_view text);

// The node budget of a text: StrToInt, clamped to 200..30000.
int32_t NodeBudgetOfText(std::string_view text);

}  // namespace pixoran
