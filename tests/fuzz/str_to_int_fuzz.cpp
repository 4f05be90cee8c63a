// Fuzz target for the integer-text conversion of the edit boxes.
//
// Every input is converted by StrToInt and by a small model written from the
// accepted forms alone (leading spaces, one optional sign, then decimal
// digits within the signed 32-bit range, or "$", "x", "X", "0x", "0X" and
// hexadecimal digits up to FFFFFFFF taken as a two's-complement pattern and
// negated by "-"). Both must accept the same texts with the same value, and a
// refusal must carry the exact message. The model keeps the digits as text
// and compares them against the limits digit by digit, so it shares no
// arithmetic with the converter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/errors.h"

namespace {

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits without their leading zeros ("" for zero).
std::string_view Significant(std::string_view digits) {
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    return digits;
}

// Whether the digit text `digits` (no leading zeros) is at most `limit`, both
// in the same base and letter case ignored.
bool AtMost(std::string_view digits, std::string_view limit) {
    if (digits.size() != limit.size()) return digits.size() < limit.size();
    for (size_t i = 0; i < digits.size(); ++i) {
        const char a = static_cast<char>(digits[i] >= 'a' ? digits[i] - 'a' + 'A' : digits[i]);
        if (a != limit[i]) return a < limit[i];
    }
    return true;
}

uint32_t ValueOf(std::string_view digits, uint32_t base) {
    uint32_t value = 0;
    for (char c : digits) {
        const uint32_t digit = IsDecimal(c) ? static_cast<uint32_t>(c - '0')
                               : c >= 'a'   ? static_cast<uint32_t>(c - 'a' + 10)
                                            : static_cast<uint32_t>(c - 'A' + 10);
        value = value * base + digit;  // within 32 bits: checked against the limit first
    }
    return value;
}

std::optional<int32_t> Model(std::string_view text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    std::string_view rest = text.substr(i);

    size_t prefix = 0;
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        prefix = 2;
    else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
        prefix = 1;
    const std::string_view digits = rest.substr(prefix);
    if (digits.empty()) return std::nullopt;

    if (prefix != 0) {
        for (char c : digits)
            if (!IsHex(c)) return std::nullopt;
        const std::string_view value = Significant(digits);
        if (!AtMost(value, "FFFFFFFF")) return std::nullopt;
        uint32_t pattern = ValueOf(value, 16);
        if (negative) pattern = ~pattern + 1;
        return static_cast<int32_t>(pattern);
    }
    for (char c : digits)
        if (!IsDecimal(c)) return std::nullopt;
    const std::string_view value = Significant(digits);
    if (!AtMost(value, negative ? "2147483648" : "2147483647")) return std::nullopt;
    const uint32_t magnitude = ValueOf(value, 10);
    return negative ? static_cast<int32_t>(~magnitude + 1) : static_cast<int32_t>(magnitude);
}

[[noreturn]] void Fail(std::string_view text, const char* what) {
    std::fprintf(stderr, "StrToInt disagrees with the model on '%.*s': %s\n",
                 static_cast<int>(text.size()), text.data(), what);
    std::abort();
}

void Check(std::string_view text) {
    const std::optional<int32_t> expected = Model(text);
    try {
        const int32_t got = pixoran::StrToInt(text);
        if (!expected) Fail(text, "accepted a text the model refuses");
        if (got != *expected) {
            std::fprintf(stderr, "got %d, model %d\n", got, *expected);
            Fail(text, "different value");
        }
    } catch (const pixoran::EConvertError& error) {
        if (expected) Fail(text, "refused a text the model accepts");
        // what() is a C string: a text holding a NUL byte shows up to there.
        std::string message = "''" + std::string(text) + "'' is not a valid integer value";
        message.resize(std::min(message.size(), message.find('\0')));
        if (message != error.what()) Fail(text, "wrong message");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Check(text);

    // Every value written by IntToStr, and its hexadecimal pattern, reads back.
    if (size >= 4) {
        const uint32_t bits = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                              uint32_t{data[3]} << 24;
        const int32_t value = static_cast<int32_t>(bits);
        const std::string decimal = pixoran::IntToStr(value);
        if (pixoran::StrToInt(decimal) != value) Fail(decimal, "IntToStr does not read back");
        char hex[16];
        std::snprintf(hex, sizeof hex, "$%X", bits);
        if (pixoran::StrToInt(hex) != value) Fail(hex, "hexadecimal pattern does not read back");
        Check(decimal);
        Check(hex);
    }
    return 0;
}
