/*
 * Reads the numeric settings from text and formats integers back. Both setting readers run their
 * text through StrToInt first and clamp afterwards, so a number outside the setting's range moves
 * to the nearest bound, while malformed text throws EConvertError. StrToInt consumes spaces, sign,
 * prefix and digits strictly in that order, and no state is kept between calls.
 */
#include "pixoran/core/conversion_settings.h"

#include <algorithm>
#include <charconv>

#include "pixoran/core/errors.h"

namespace pixoran {

namespace {

[[noreturn]] void ThrowNotAnInteger(std::string_view text) {
    std::string message = "''";
    message.append(text);
    message += "'' is not a valid integer value";
    throw EConvertError(message);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t StrToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view rest = text.substr(i);
    bool hex = false;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex = true;
        rest.remove_prefix(2);
    } else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        hex = true;
        rest.remove_prefix(1);
    }
    // Rejects "", "-" and "$", which would otherwise skip the digit loops and come out as 0.
    if (rest.empty()) ThrowNotAnInteger(text);

    // Accumulate in 64 bits; every digit check keeps the value within the
    // 32-bit range of its form, so leading zeros of any length are fine.
    uint64_t value = 0;
    if (hex) {
        for (char c : rest) {
            int digit = HexDigit(c);
            if (digit < 0) ThrowNotAnInteger(text);
            value = value * 16 + static_cast<uint64_t>(digit);
            if (value > 0xFFFFFFFFu) ThrowNotAnInteger(text);
        }
        // A 32-bit pattern: $FFFFFFFF is -1; a sign then negates that value.
        uint32_t pattern = static_cast<uint32_t>(value);
        // Unsigned subtraction wraps: -$FFFFFFFF gives 1, and -$80000000 stays -2147483648.
        if (negative) pattern = 0u - pattern;
        return static_cast<int32_t>(pattern);
    }
    // The negative side reaches one further: -2147483648 passes, 2147483648 throws.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    for (char c : rest) {
        if (c < '0' || c > '9') ThrowNotAnInteger(text);
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > limit) ThrowNotAnInteger(text);
    }
    // Negated in 64 bits, since the magnitude 2147483648 does not fit in int32_t.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                    : static_cast<int32_t>(value);
}

std::string IntToStr(int32_t value) {
    // The longest result, -2147483648, takes 11 characters; to_chars writes no terminator, so its
    // end pointer sets the length.
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int32_t PixelSizeUmOfText(std::string_view text) {
    return std::clamp(StrToInt(text), kMinPixelSizeUm, kMaxPixelSizeUm);
}

// "50" gives 200 and "99999" gives 30000, but "3000000000" throws in StrToInt before any clamping.
int32_t NodeBudgetOfText(std::string_view text) {
    return std::clamp(StrToInt(text), kMinPolygonNodes, kMaxPolygonNodes);
}

}  // namespace pixoran
