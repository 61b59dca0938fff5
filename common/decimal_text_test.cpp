/*
 * Checks put_decimal and add_to_decimal against snprintf over fixed tables of values. Both tests
 * write into a buffer filled with '#', starting one byte in, so that a stray write next to the
 * text on either side shows. The second test takes its starting text from put_decimal, so a fault
 * there upsets both.
 */
#include "decimal_text.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

namespace {

// The text is printf's, and nothing is written past it.
TEST(PutDecimal, WritesWhatPrintfWrites)
{
    const int32_t values[] = {0,         1,         9,          10,         99,       100,
                              -1,        -9,        -10,        16,         65535,    65536,
                              999999999, 1000000000, 2147483647, -2147483647, INT32_MIN, -100000};
    for (int32_t value : values) {
        char expected[32];
        snprintf(expected, sizeof expected, "%ld", static_cast<long>(value));
        char text[32];
        memset(text, '#', sizeof text);
        char* end = put_decimal(text + 1, value);
        ASSERT_LE(end - (text + 1), decimal_text_length);
        EXPECT_EQ(std::string(text + 1, end), expected);
        EXPECT_EQ(text[0], '#');
        // The byte at end keeps its '#' because put_decimal adds no terminating null; the text is
        // therefore compared as the range up to end.
        EXPECT_EQ(*end, '#');
    }
}

// A sum of as many digits is printf's text of it; one that needs another
// digit is refused.
TEST(AddToDecimal, GivesTheSumOrRefusesALongerOne)
{
    const struct {
        int32_t value;
        uint32_t step;
    } cases[] = {{0, 0},     {0, 7},          {5, 4},        {5, 5},           {40, 40},
                 {1960, 40}, {1999, 1},       {129, 999},    {1000, 8999},     {999, 1},
                 {95, 5},    {9, 1},          {0, 10},       {123456789, 876543210},
                 {2147483600, 47}, {1073741824, 1073741823}};
    for (const auto& c : cases) {
        char text[32];
        memset(text, '#', sizeof text);
        char* end = put_decimal(text + 1, c.value);
        char sum[32];
        int64_t total = static_cast<int64_t>(c.value) + c.step;
        snprintf(sum, sizeof sum, "%lld", static_cast<long long>(total));
        // The length of the old text decides: 1960 + 40 gives 2000, still four digits, and must
        // succeed, while 95 + 5 gives 100, three digits in place of two, and must return false.
        bool same_length = strlen(sum) == static_cast<size_t>(end - (text + 1));
        EXPECT_EQ(add_to_decimal(text + 1, end, c.step), same_length) << c.value << "+" << c.step;
        if (same_length) {
            EXPECT_EQ(std::string(text + 1, end), sum) << c.value << "+" << c.step;
        }
        EXPECT_EQ(text[0], '#');
        EXPECT_EQ(*end, '#');
    }
}

} // namespace
