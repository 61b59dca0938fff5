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
        EXPECT_EQ(*end, '#');
    }
}

} // namespace
