#include "cfg_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "target_limits.h"

namespace {

// Every answer that read_option finds in the input, up to and including the
// first "Q" (which the end of input also gives).
std::vector<int> answers(const std::string& input)
{
    FILE* stream = tmpfile();
    EXPECT_NE(stream, nullptr);
    if (!input.empty()) {
        EXPECT_EQ(fwrite(input.data(), input.size(), 1, stream), 1u);
    }
    rewind(stream);
    std::vector<int> found;
    for (int i = 0; i < 100; ++i) {
        found.push_back(read_option(stream));
        if (found.back() == 'Q')
            break;
    }
    fclose(stream);
    return found;
}

TEST(CfgMenu, IsNumericLooksAtTheFirstNCharacters)
{
    struct { const char* text; int n; bool numeric; } cases[] = {
        {"", 0, true},  {"x", 0, true},    {"0123456789", 10, true}, {"12a", 2, true},
        {"12a", 3, false}, {" 1", 2, false}, {"/", 1, false}, {":", 1, false},
        {"-1", 2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_numeric(c.text, c.n), c.numeric) << c.text << " " << c.n;
}

TEST(CfgMenu, AnswerIsTheNumberOrTheUpperCaseFirstCharacter)
{
    struct { const char* line; int answer; } cases[] = {
        {"1", 1},     {"2", 2},      {"01", 1},     {"", 0},       {"83", 83},
        {"81", 81},   {"s", 'S'},    {"S", 'S'},    {"save", 'S'}, {"quit", 'Q'},
        {" 1", ' '},  {"1a", '1'},   {"-1", '-'},   {"x", 'X'},    {"\xE9", 0xE9},
        {"1\r", '1'},
        // A number that an int cannot hold is no option: not 83 ("S")
        // as 2^32 + 83 would wrap to.
        {"4294967379", answer_none}, {"2147483648", answer_none}, {"2147483647", 2147483647},
    };
    for (const auto& c : cases) {
        std::vector<int> found = answers(std::string(c.line) + "\n" + "q\n");
        ASSERT_EQ(found.size(), c.answer == 'Q' ? 1u : 2u) << c.line;
        EXPECT_EQ(found[0], c.answer) << c.line;
    }
}

TEST(CfgMenu, EndOfInputCountsAsQuit)
{
    EXPECT_EQ(answers(""), std::vector<int>{'Q'});
    EXPECT_EQ(answers("1\n2\n"), (std::vector<int>{1, 2, 'Q'}));
    // A last line without its line end is not an answer.
    EXPECT_EQ(answers("1\ns"), (std::vector<int>{1, 'Q'}));
}

TEST(CfgMenu, OverLongLinesAreOneAnswerJudgedWhole)
{
    const std::string::size_type kept = work_buffer_size - 1;
    // The value comes from the kept characters; digits beyond them still
    // count towards a numeric line.
    const std::string ends_in_one = std::string(kept - 1, '0') + "1";
    EXPECT_EQ(answers(ends_in_one + "\nq\n"), (std::vector<int>{1, 'Q'}));
    EXPECT_EQ(answers(ends_in_one + std::string(50, '0') + "\nq\n"),
              (std::vector<int>{1, 'Q'}));
    EXPECT_EQ(answers(ends_in_one + std::string(50, '0') + "x\nq\n"),
              (std::vector<int>{'0', 'Q'}));
    // The tail of a long line is never read as an answer of its own.
    EXPECT_EQ(answers("x" + std::string(3 * work_buffer_size, 's') + "\n2\nq\n"),
              (std::vector<int>{'X', 2, 'Q'}));
    EXPECT_EQ(answers("s" + std::string(3 * work_buffer_size, 'q') + "\nq\n"),
              (std::vector<int>{'S', 'Q'}));
}

} // namespace
