// The printf engine, through a sink that collects what it is given.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "rt.h"

namespace {

// Runs the printf engine into a string and compares the text. formatted() gives the engine a
// collector with collect as its callback; the callback receives only the base pointer and casts it
// back to reach the string, so it must be installed on nothing but a collector. Pieces are
// appended in the order they arrive, however many calls the engine makes.
struct collector : rt::format_sink {
    std::string text;
};

void collect(rt::format_sink* sink, const char* text, size_t count)
{
    static_cast<collector*>(sink)->text.append(text, count);
}

std::string formatted(const char* fmt, ...)
{
    collector sink;
    sink.put = collect;
    va_list args;
    va_start(args, fmt);
    int length = rt::format(&sink, fmt, args);
    va_end(args);
    // The returned length must equal what the sink received; a negative one turns into a huge
    // size_t and fails here too.
    EXPECT_EQ(static_cast<size_t>(length), sink.text.size()) << fmt;
    return sink.text;
}

TEST(Format, Conversions)
{
    // Width is a minimum, so %02x leaves 1234 whole, and zero padding goes after the sign: -42 in
    // %05d is -0042. A zero with precision 0 prints nothing, and %#x gives zero no prefix.
    struct {
        std::string got, want;
    } cases[] = {
        {formatted("%d|%i", 0, -17), "0|-17"},
        {formatted("%d", INT_MIN), "-2147483648"},
        {formatted("%d", INT_MAX), "2147483647"},
        {formatted("%u", 4000000000u), "4000000000"},
        {formatted("%d|%d|%d|%d|%d|%d", 9, 10, 99, 100, 1009, -1), "9|10|99|100|1009|-1"},
        {formatted("%u|%lu|%ld", 4294967295u, 10203UL, -60000L), "4294967295|10203|-60000"},
        {formatted("[%s|%ls]", static_cast<const char*>(nullptr), "t"), "[(null)|t]"},
        {formatted("%x|%X", 0xBEEFu, 0xBEEFu), "beef|BEEF"},
        {formatted("%02x|%04x|%02x", 5u, 0xABu, 0x1234u), "05|00ab|1234"},
        {formatted("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
        {formatted("%+d|% d", 3, 3), "+3| 3"},
        {formatted("%.3d|%.0d", 7, 0), "007|"},
        {formatted("%*d|%-*d", 4, 1, 3, 2), "   1|2  "},
        {formatted("%#x|%#x", 255u, 0u), "0xff|0"},
        {formatted("%ld|%lx|%hd", 70000L, 0x10000UL, 12), "70000|10000|12"},
        {formatted("%c%c", 'o', 'k'), "ok"},
        {formatted("[%s]|[%6s]|[%-6s]|[%.2s]", "abc", "abc", "abc", "abc"),
         "[abc]|[   abc]|[abc   ]|[ab]"},
        {formatted("100%%"), "100%"},
        {formatted("%q"), "%q"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// A call gathers its output in a buffer of its own before the sink has it:
// fields, texts and padding larger than that buffer, and a precision that
// ends a text without a terminator.
TEST(Format, OutputLongerThanOneRun)
{
    std::string long_text(300, 'w');
    EXPECT_EQ(formatted("<%s>", long_text.c_str()), "<" + long_text + ">");
    EXPECT_EQ(formatted("%-140s|%140d", "x", 7),
              "x" + std::string(139, ' ') + "|" + std::string(139, ' ') + "7");
    // Each text is the last 300 - 180 = 120 characters, so the two together must give 240 with
    // none lost or repeated between them.
    EXPECT_EQ(formatted("%s%s", long_text.c_str() + 180, long_text.c_str() + 180),
              std::string(240, 'w'));
    // With no terminator here, %.3s must stop at its precision without looking at a fourth byte.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(formatted("[%.3s][%.2s][%.5s]", unterminated, unterminated, "ab"), "[abc][ab][ab]");
}

}
