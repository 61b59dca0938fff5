// String, memory and character functions, and atoi.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "rt.h"

namespace {

// The two calls overlap in opposite directions, so a copy that runs in one fixed direction fails
// one of them.
TEST(Memory, MoveHandlesOverlapBothWays)
{
    // The destination lies above the source, so "abcde" must be moved as if from its last byte
    // down. A plain copy from the first byte up would read bytes it had just written and leave
    // "abababah".
    char forward[] = "abcdefgh";
    rt::move_memory(forward + 2, forward, 5);
    EXPECT_STREQ(forward, "ababcdeh");
    // With the source above the destination the first byte has to go first; a copy from the end
    // down would leave "gfgfgfgh".
    char backward[] = "abcdefgh";
    rt::move_memory(backward, backward + 2, 5);
    EXPECT_STREQ(backward, "cdefgfgh");
}

// Copies and fills move double words and then bytes: every length across
// the switch and every alignment, with the bytes around left alone.
TEST(Memory, CopyAndFillEveryLengthAndAlignment)
{
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t shift = 0; shift < 4; ++shift) {
            // The furthest copy ends at offset 3 + 1 + 40 = 44 of 48, so dots remain behind it to
            // show a write past the end. Neighbouring letters differ, which makes a copy from the
            // wrong offset visible.
            std::string from(48, '\0');
            for (size_t i = 0; i < from.size(); ++i)
                from[i] = static_cast<char>('a' + i % 26);
            std::string to(48, '.');
            // The destination offset is one more than the source offset, so the two differ in
            // every round. With length 5 and shift 2, "cdefg" has to land on offsets 3 to 7.
            rt::copy_memory(&to[shift + 1], &from[shift], length);
            std::string want(48, '.');
            want.replace(shift + 1, length, from.substr(shift, length));
            EXPECT_EQ(to, want) << "copy of " << length << " at " << shift;

            std::string filled(48, '.');
            // Of 0x1FE the low byte 0xFE is what gets stored, and the call has to return its
            // destination.
            EXPECT_EQ(rt::fill_memory(&filled[shift], 0x1FE, length), &filled[shift]);
            std::string zeros(48, '.');
            zeros.replace(shift, length, std::string(length, '\xFE'));
            EXPECT_EQ(filled, zeros) << "fill of " << length << " at " << shift;
        }
    }
}

TEST(Memory, FindByte)
{
    const unsigned char bytes[] = {'x', 0x80, 'y', 'x'};
    EXPECT_EQ(rt::find_byte(bytes, 'x', 4), bytes);
    EXPECT_EQ(rt::find_byte(bytes, 'y', 4), bytes + 2);
    // 0x180 cut to a byte is 0x80, which stands at index 1; compared as a whole int it would match
    // nothing.
    EXPECT_EQ(rt::find_byte(bytes, 0x180, 4), bytes + 1) << "the value is taken as a byte";
    EXPECT_EQ(rt::find_byte(bytes, 'y', 2), nullptr) << "nothing past the count";
    EXPECT_EQ(rt::find_byte(bytes + 3, 'x', 1), bytes + 3) << "the last byte counts";
    // The first byte would match, so null here shows that a count of 0 reads none.
    EXPECT_EQ(rt::find_byte(bytes, 'x', 0), nullptr);
}

TEST(Memory, CompareAndFill)
{
    unsigned char a[] = {1, 2, 0x80};
    unsigned char b[] = {1, 2, 0x7F};
    // The third bytes decide: 128 against 127. As signed chars they would be -128 and 127, and the
    // sign of the result would turn round.
    EXPECT_GT(rt::compare_memory(a, b, 3), 0) << "bytes compare as unsigned";
    EXPECT_EQ(rt::compare_memory(a, b, 2), 0);
    EXPECT_EQ(rt::compare_memory(a, b, 0), 0);
    // A first difference at each place of whole double words and of the
    // tail, both ways, with equal bytes after it that would say otherwise.
    for (size_t count = 1; count <= 11; ++count) {
        for (size_t at = 0; at < count; ++at) {
            unsigned char x[11];
            unsigned char y[11];
            memset(x, 0x55, sizeof x);
            memset(y, 0x55, sizeof y);
            // 0x90 is above 0x10 as an unsigned byte and below it as a signed one, so this pair
            // also catches a signed comparison.
            x[at] = 0x90;
            y[at] = 0x10;
            // The next byte says the opposite. Taken as little-endian double words, 90 00 55 55 is
            // less than 10 FF 55 55, so code that finds unequal double words must still go back to
            // their first differing byte.
            if (at + 1 < count) {
                x[at + 1] = 0x00;
                y[at + 1] = 0xFF;
            }
            EXPECT_GT(rt::compare_memory(x, y, count), 0) << count << " bytes, at " << at;
            EXPECT_LT(rt::compare_memory(y, x, count), 0) << count << " bytes, at " << at;
            // A count of at stops just before the difference, so the stretches are equal; at 0
            // this is the empty comparison.
            EXPECT_EQ(rt::compare_memory(x, y, at), 0) << count << " bytes, at " << at;
        }
    }
    char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
    // Three bytes from offset 1 leave the first and the last "x" as guards on both sides.
    rt::fill_memory(buffer + 1, 0x141, 3);
    EXPECT_EQ(std::string(buffer, 5), "xAAAx") << "the value is taken as a byte";
}

TEST(Strings, CopyAndCompare)
{
    // The field has one byte more than the count of 5, and its "x" must survive both copies.
    char field[6];
    memset(field, 'x', sizeof field);
    rt::copy_string_n(field, "ab", 5);
    // The length is given to both strings because the padding holds null bytes, at which a plain C
    // string comparison would stop.
    EXPECT_EQ(std::string(field, 6), std::string("ab\0\0\0x", 6)) << "padded to the count";
    rt::copy_string_n(field, "abcdefgh", 5);
    EXPECT_EQ(std::string(field, 6), "abcdex") << "no terminator when the source is longer";

    char text[16];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(rt::copy_string(text, "NORVATH"), text);
    EXPECT_STREQ(text, "NORVATH");
    EXPECT_EQ(rt::string_length(text), 7u);
    EXPECT_EQ(rt::string_length(""), 0u);

    EXPECT_EQ(rt::compare_strings("A.PAT", "A.PAT"), 0);
    EXPECT_LT(rt::compare_strings("A.PAT", "B.PAT"), 0);
    EXPECT_LT(rt::compare_strings("AB", "ABC"), 0);
    // 0xE9 is 233 and "z" is 122; as a signed char the first would be negative and sort below.
    EXPECT_GT(rt::compare_strings("\xE9", "z"), 0) << "unsigned, as strcmp";
}

TEST(Strings, Search)
{
    const char* s = "a/b/c";
    EXPECT_EQ(rt::find_char(s, '/'), s + 1);
    EXPECT_EQ(rt::find_char(s, 'z'), nullptr);
    EXPECT_EQ(rt::find_char(s, '\0'), s + 5) << "the terminator is part of the string";
    // The dot stands at index 4. The next call finds no stop character and gives the whole length,
    // also 4, so a caller must look at the character there to tell the two apart.
    EXPECT_EQ(rt::span_without("NAME.PAT", ".:"), 4u);
    EXPECT_EQ(rt::span_without("NAME", ".:"), 4u);
}

TEST(Characters, ClassesAndCase)
{
    EXPECT_EQ(rt::to_upper('y'), 'Y');
    EXPECT_EQ(rt::to_upper('Y'), 'Y');
    EXPECT_EQ(rt::to_upper('1'), '1');
    EXPECT_EQ(rt::to_upper(0xE9), 0xE9) << "bytes past ASCII keep their case";
    // -1 is outside the range of a byte, as EOF is in the C library, and has to come back
    // unchanged.
    EXPECT_EQ(rt::to_upper(-1), -1);
    EXPECT_TRUE(rt::is_space('\t') && rt::is_space('\r') && rt::is_space(' '));
    EXPECT_FALSE(rt::is_space('\0'));
    EXPECT_TRUE(rt::is_digit('0') && rt::is_digit('9') && !rt::is_digit('a'));
}

TEST(Characters, Atoi)
{
    // The number ends at the first character that is no digit, and text without one gives 0. In "-
    // 5" the space parts the sign from the digit, so it gives 0 too. The last row is the lowest
    // int, whose magnitude does not fit a positive int.
    struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42}, {"  -17", -17}, {"+8", 8}, {"12abc", 12}, {"abc", 0}, {"", 0},
        {"\t\n 7", 7}, {"- 5", 0}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
    };
    for (auto& c : cases)
        EXPECT_EQ(rt::parse_int(c.text), c.value) << c.text;
}

}
