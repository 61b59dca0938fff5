// The progress line: written only where standard output is the console, and
// erased by the next text, whichever way that is written.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "fake_dos.h"
#include "rt.h"

namespace {

// What function 0x4400 gives the console: its input and output, a device.
const uint16_t console_word = 0x80D3;

class Console : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }

    void line(const std::string& text) { rt::put_line(rt_stdout, text.data(), text.size()); }
    bool show(const std::string& text)
    {
        return rt::show_progress(rt_stdout, text.data(), static_cast<uint16_t>(text.size()));
    }
};

TEST_F(Console, TheConsoleShowsTheLineAtOnceAndTheNextTextErasesIt)
{
    fake::device_words[0] = console_word;
    fake::device_words[1] = console_word;
    EXPECT_TRUE(rt::is_console(rt_stdin));
    EXPECT_TRUE(rt::is_console(rt_stdout));
    line("Found patch 01.PAT\n");
    EXPECT_TRUE(show(" 42%"));
    EXPECT_EQ(fake::stdout_text(), "Found patch 01.PAT\r\n\r 42%")
        << "the lines held go out first, then the progress line, unbuffered";
    EXPECT_TRUE(show(" 43%"));
    line(" -> replacing 8 bytes at offset 0\n");
    line(" -> replacing 8 bytes at offset 40\n");
    EXPECT_TRUE(show(" 44%"));
    rt::write_text(rt_stdout, "Cannot apply patch!\n", 20);
    rt::erase_progress(rt_stdout);
    rt::flush_stream(rt_stdout);
    const std::string erase = "\r" + std::string(rt::progress_room, ' ') + "\r";
    EXPECT_EQ(fake::stdout_text(), "Found patch 01.PAT\r\n"
                                   "\r 42%\r 43%" +
                                       erase + " -> replacing 8 bytes at offset 0\r\n"
                                               " -> replacing 8 bytes at offset 40\r\n"
                                               "\r 44%" +
                                       erase + "Cannot apply patch!\r\n")
        << "an update writes over the line in place; a line, whether put whole or as text, "
           "erases it first, once; an erase with none shown writes nothing";

    size_t before = fake::stdout_text().size();
    EXPECT_TRUE(show(std::string(40, '#')));
    rt::erase_progress(rt_stdout);
    rt::flush_stream(rt_stdout);
    EXPECT_EQ(fake::stdout_text().substr(before),
              "\r" + std::string(rt::progress_room, '#') + erase)
        << "a longer text is cut to the room of the line";
}

// A file's word holds its drive in the low bits (A: is 0, B: 1, C: 2, so a
// drive's number may look like either console bit); NUL, PRN, AUX and a
// serial port are devices without those bits; the console's input alone is
// not its output, nor its output alone its input.
TEST_F(Console, NothingIsShownWhereOutputIsNotTheConsole)
{
    struct word_case {
        uint16_t word;
        bool input; // the console's input
    };
    const word_case cases[] = {{0x0001, false}, {0x0002, false}, {0x0043, false},
                               {0x8084, false}, {0x80A0, false}, {0x80C0, false},
                               {0x80D1, true}};
    for (const word_case& c : cases) {
        fake::reset();
        fake::device_words[0] = c.word;
        fake::device_words[1] = c.word;
        EXPECT_EQ(rt::is_console(rt_stdin), c.input) << std::hex << c.word;
        EXPECT_FALSE(rt::is_console(rt_stdout)) << std::hex << c.word;
        line("Found patch 01.PAT\n");
        EXPECT_FALSE(show(" 42%")) << std::hex << c.word;
        line(" -> replacing 8 bytes at offset 0\n");
        rt::erase_progress(rt_stdout);
        rt::flush_stream(rt_stdout);
        EXPECT_EQ(fake::stdout_text(),
                  "Found patch 01.PAT\r\n -> replacing 8 bytes at offset 0\r\n")
            << std::hex << c.word;
    }
    fake::reset();
    fake::device_words[1] = 0x80D2;
    EXPECT_TRUE(rt::is_console(rt_stdout)) << "the console's output alone";
    rt::close_stream(rt_stdout);
    EXPECT_FALSE(rt::is_console(rt_stdout)) << "a closed handle is nothing";
}

}
