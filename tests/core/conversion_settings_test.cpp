/*
 * Checks which texts StrToInt reads as a 32-bit integer, and what it throws for the others. A
 * table pairs each text with its number, or with nullopt where a refusal is due, and one
 * parameterized body judges both kinds, so a new form needs just a new row. A refusal counts only
 * as an EConvertError whose message quotes the text.
 */
#include "pixoran/core/conversion_settings.h"

#include <gtest/gtest.h>

#include <optional>

#include "pixoran/core/errors.h"

namespace pixoran {
namespace {

struct IntegerCase {
    const char* text;
    std::optional<int32_t> value;  // nullopt: not an integer
};

class StrToIntTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(StrToIntTest, AcceptsExactlyTheIntegerForms) {
    const IntegerCase& c = GetParam();
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value) << "text: '" << c.text << "'";
    } else {
        try {
            StrToInt(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const EConvertError& e) {
            // Two apostrophes stand on each side of the text, so abc is reported as ''abc''.
            EXPECT_EQ(e.what(), std::string("''") + c.text + "'' is not a valid integer value");
        }
    }
}

// Hexadecimal digits may fill all 32 bits and are read as two's complement: $FFFFFFFF is -1, and a
// minus sign turns that into 1. Decimal stops at the int32_t range, so 2147483648 is refused
// although $80000000 is accepted. Leading zeros do not count towards the size. Spaces may come
// before the number but not after it, and a leading tab is refused.
INSTANTIATE_TEST_SUITE_P(
    Forms, StrToIntTest,
    testing::Values(IntegerCase{"0", 0}, IntegerCase{"25", 25}, IntegerCase{"  25", 25},
                    IntegerCase{"+7", 7}, IntegerCase{"007", 7}, IntegerCase{"-5", -5},
                    IntegerCase{"$1F", 31}, IntegerCase{"$1f", 31}, IntegerCase{"0x10", 16},
                    IntegerCase{"0X10", 16}, IntegerCase{"x10", 16}, IntegerCase{"X10", 16},
                    IntegerCase{"-$10", -16}, IntegerCase{"  -0x10", -16},
                    IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"$80000000", INT32_MIN},
                    IntegerCase{"-$FFFFFFFF", 1}, IntegerCase{"$000000000001", 1},
                    IntegerCase{"2147483647", INT32_MAX}, IntegerCase{"-2147483648", INT32_MIN},
                    IntegerCase{"0000000000002147483647", INT32_MAX},
                    // Not integers.
                    IntegerCase{"", std::nullopt}, IntegerCase{" ", std::nullopt},
                    IntegerCase{"25 ", std::nullopt}, IntegerCase{"2147483648", std::nullopt},
                    IntegerCase{"-2147483649", std::nullopt},
                    IntegerCase{"99999999999999999999", std::nullopt},
                    IntegerCase{"$100000000", std::nullopt}, IntegerCase{"1.5", std::nullopt},
                    IntegerCase{"1e3", std::nullopt}, IntegerCase{"+", std::nullopt},
                    IntegerCase{"-", std::nullopt}, IntegerCase{"$", std::nullopt},
                    IntegerCase{"0x", std::nullopt}, IntegerCase{"x", std::nullopt},
                    IntegerCase{"+-1", std::nullopt}, IntegerCase{"--1", std::nullopt},
                    IntegerCase{"\t1", std::nullopt}, IntegerCase{"- 1", std::nullopt},
                    IntegerCase{"$G", std::nullopt}, IntegerCase{"0x1g", std::nullopt},
                    IntegerCase{"abc", std::nullopt}, IntegerCase{"1,000", std::nullopt},
                    IntegerCase{"\xd9\xa3", std::nullopt} /* Arabic-Indic digit three */,
                    IntegerCase{"0b1", std::nullopt}, IntegerCase{"$-1", std::nullopt}));

TEST(StrToIntTest, EmptyTextGivesFourApostrophesInARow) {
    try {
        StrToInt("");
        // Without this, a call that throws nothing would pass.
        FAIL();
    } catch (const EConvertError& e) {
        // With no text between them the two pairs of apostrophes meet: 2 + 2 = 4.
        EXPECT_STREQ(e.what(), "'''' is not a valid integer value");
    }
}

}  // namespace
}  // namespace pixoran
