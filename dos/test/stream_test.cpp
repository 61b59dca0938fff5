// The streams over a fake DOS: the end-of-file rule the file layer relies on,
// the buffer's two states, seeks that stay inside the buffer, text mode on
// the standard streams, and transfers into memory of another segment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_calls.h"
#include "fake_dos.h"
#include "rt.h"

namespace {

std::string numbered(size_t length)
{
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>('a' + i % 23 + i / 23 % 3);
    return s;
}

class Stream : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }

    std::string read(dos_stream* s, size_t count)
    {
        std::string out(count, '\0');
        out.resize(rt::read_stream(s, rt::near_ref(&out[0]), count));
        return out;
    }
    // fwrite's way, which serves small writes into the window itself.
    size_t write(dos_stream* s, const std::string& text)
    {
        return rt::write_items(s, text.data(), 1, text.size());
    }
    bool at_eof(dos_stream* s) { return (s->flags & rt::at_eof) != 0; }
};

TEST_F(Stream, EndOfFileIsSetOnlyByAReadPastTheEnd)
{
    fake::files["GAME.DAT"] = "0123456789";
    dos_stream* s = rt::open_stream("GAME.DAT", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read(s, 10), "0123456789");
    EXPECT_FALSE(at_eof(s)) << "exactly the remaining bytes leave the indicator clear";
    EXPECT_EQ(read(s, 2), "");
    EXPECT_TRUE(at_eof(s));

    rt::seek_stream(s, 9, 0);
    EXPECT_FALSE(at_eof(s)) << "a seek clears the indicator";
    char item[2] = {'x', 'x'};
    EXPECT_EQ(rt::read_items(s, item, 2, 1), 0u) << "one stray byte is no whole item";
    EXPECT_EQ(item[0], '9') << "the available byte stands at the start";
    EXPECT_EQ(item[1], 'x') << "the rest of the buffer is unchanged";
    EXPECT_TRUE(at_eof(s));
    EXPECT_EQ(rt::close_stream(s), 0);
}

TEST_F(Stream, ReadsOfAnySizeGiveTheFileInOrder)
{
    std::string content = numbered(3000);
    fake::files["BIG.DAT"] = content;
    dos_stream* s = rt::open_stream("BIG.DAT", "rb");
    std::string got = read(s, 7);
    got += read(s, 1200);
    got += read(s, 500);
    got += read(s, 2000);
    EXPECT_EQ(got, content);
    EXPECT_TRUE(at_eof(s));
    EXPECT_EQ(rt::tell_stream(s), 3000);
    rt::close_stream(s);
}

TEST_F(Stream, APeekServesOnlyBytesTheBufferHolds)
{
    std::string content = numbered(100);
    fake::files["PATCH.PAT"] = content;
    dos_stream* s = rt::open_stream("PATCH.PAT", "rb");
    // Nothing is buffered before the first read: a peek moves nothing.
    EXPECT_EQ(rt::peek_items(s, 16), nullptr);
    EXPECT_EQ(rt::tell_stream(s), 0);
    EXPECT_EQ(read(s, 4), content.substr(0, 4));
    const unsigned char* bytes = rt::peek_items(s, 16);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 16), content.substr(4, 16));
    EXPECT_EQ(rt::tell_stream(s), 20);
    // Past the end of the file, as a read would come up short.
    EXPECT_EQ(rt::peek_items(s, 81), nullptr);
    EXPECT_EQ(rt::tell_stream(s), 20);
    EXPECT_EQ(read(s, 80), content.substr(20));
    rt::close_stream(s);
}

TEST_F(Stream, SeeksInsideTheBufferMakeNoDosCall)
{
    const int32_t window = rt::file_buffer_size;
    std::string content = numbered(4 * window);
    fake::files["MAPX00"] = content;
    dos_stream* s = rt::open_stream("MAPX00", "rb");
    ASSERT_EQ(s->size, window);
    // The map reset's pattern: seek to a cell, read one byte, many times.
    for (int32_t at = 0; at < 4 * window; at += 3) {
        ASSERT_EQ(rt::seek_stream(s, at, 0), 0);
        ASSERT_EQ(rt::get_char(s), static_cast<unsigned char>(content[at])) << at;
    }
    // Thousands of single-byte reads: DOS sees a read (and at most a seek)
    // for each window, never a call per byte.
    EXPECT_LE(fake::calls.read, 5);
    EXPECT_LE(fake::calls.seek, 5);

    int before = fake::calls.total();
    int32_t back = rt::tell_stream(s) - 2;
    rt::seek_stream(s, -2, 1);
    EXPECT_EQ(rt::tell_stream(s), back);
    EXPECT_EQ(rt::get_char(s), static_cast<unsigned char>(content[back]));
    EXPECT_EQ(fake::calls.total(), before) << "backwards inside the window";

    int seeks = fake::calls.seek;
    int reads = fake::calls.read;
    rt::seek_stream(s, 100, 0);
    EXPECT_EQ(rt::get_char(s), static_cast<unsigned char>(content[100]));
    EXPECT_EQ(fake::calls.seek, seeks + 1) << "outside the window: one DOS seek";
    EXPECT_EQ(fake::calls.read, reads + 1) << "and one read";
    rt::close_stream(s);
}

TEST_F(Stream, SeekFromTheEndAndBadSeeks)
{
    fake::files["A"] = "abcdef";
    dos_stream* s = rt::open_stream("A", "rb");
    EXPECT_EQ(rt::seek_stream(s, -2, 2), 0);
    EXPECT_EQ(rt::tell_stream(s), 4);
    EXPECT_EQ(read(s, 5), "ef");
    EXPECT_EQ(rt::seek_stream(s, -7, 2), -1) << "before the start";
    EXPECT_EQ(rt_errno, rt::error_seek);
    EXPECT_EQ(rt::seek_stream(s, 0, 7), -1);
    EXPECT_EQ(rt::seek_stream(s, 10, 0), 0) << "past the end is allowed";
    EXPECT_EQ(read(s, 1), "");
    rt::close_stream(s);
}

TEST_F(Stream, UpdateModeSwitchesBetweenReadingAndWriting)
{
    fake::files["GAME.EXE"] = "0123456789";
    dos_stream* s = rt::open_stream("GAME.EXE", "r+b");
    EXPECT_EQ(read(s, 3), "012");
    EXPECT_EQ(write(s, "AB"), 2u) << "writes at the stream's position, not DOS's";
    EXPECT_EQ(rt::tell_stream(s), 5);
    EXPECT_EQ(read(s, 2), "56");
    EXPECT_EQ(fake::files["GAME.EXE"], "0123456789") << "written bytes wait in the buffer";
    rt::seek_stream(s, 1, 0);
    EXPECT_EQ(read(s, 4), "12AB") << "a seek inside the buffer sees them there";
    EXPECT_EQ(fake::files["GAME.EXE"], "0123456789") << "and leaves them waiting";
    rt::seek_stream(s, 0, 2);
    EXPECT_EQ(fake::files["GAME.EXE"], "012AB56789") << "until a seek elsewhere writes them";
    write(s, "END");
    EXPECT_EQ(rt::close_stream(s), 0);
    EXPECT_EQ(fake::files["GAME.EXE"], "012AB56789END");
}

// The apply engine's pattern: compare a few bytes, seek back, write them,
// then the next record a little further on. The bytes between two records
// go back with them, unchanged.
TEST_F(Stream, WritesInsideTheBufferShareOneCall)
{
    const int32_t length = 4 * rt::file_buffer_size;
    std::string content = numbered(length);
    fake::files["GAME.EXE"] = content;
    dos_stream* s = rt::open_stream("GAME.EXE", "r+b");
    // No record crosses the end of a window (that one would take a window
    // of its own).
    for (int32_t at = 0; at + 8 <= length; at += 64) {
        ASSERT_EQ(rt::seek_stream(s, at, 0), 0);
        ASSERT_EQ(read(s, 8), content.substr(at, 8)) << at;
        ASSERT_EQ(rt::seek_stream(s, at, 0), 0);
        ASSERT_EQ(write(s, "WRITTEN!"), 8u);
        content.replace(at, 8, "WRITTEN!");
    }
    rt::close_stream(s);
    EXPECT_EQ(fake::files["GAME.EXE"], content);
    EXPECT_EQ(fake::calls.read, 4) << "one read per window, not one per write";
    EXPECT_EQ(fake::calls.write, 4) << "and one write";
}

// Bytes written in the window before those written earlier, and after them
// with a gap, all reach the file with the file's own bytes between.
TEST_F(Stream, WritesOnEitherSideOfEarlierOnesReachTheFile)
{
    std::string content = numbered(2 * rt::file_buffer_size);
    fake::files["GAME.EXE"] = content;
    dos_stream* s = rt::open_stream("GAME.EXE", "r+b");
    EXPECT_EQ(read(s, 4), content.substr(0, 4));
    const int32_t places[] = {300, 40, 900, 8};
    for (int32_t at : places) {
        ASSERT_EQ(rt::seek_stream(s, at, 0), 0);
        EXPECT_EQ(write(s, "<>"), 2u);
        content.replace(static_cast<size_t>(at), 2, "<>");
    }
    EXPECT_EQ(rt::close_stream(s), 0);
    EXPECT_EQ(fake::files["GAME.EXE"], content);
}

// A write large enough to go straight to DOS, at the start of a window that
// holds bytes read and bytes written: neither may come back afterwards.
TEST_F(Stream, ALargeWriteReplacesTheWindowsBytes)
{
    std::string content = numbered(3 * rt::file_buffer_size);
    fake::files["GAME.EXE"] = content;
    dos_stream* s = rt::open_stream("GAME.EXE", "r+b");
    EXPECT_EQ(read(s, 10), content.substr(0, 10));
    EXPECT_EQ(write(s, "early"), 5u);
    rt::seek_stream(s, 0, 0);
    std::string large(rt::stream_buffer_size, '#');
    EXPECT_EQ(write(s, large), large.size());
    content.replace(0, 5, "early");
    content.replace(0, large.size(), large);
    EXPECT_EQ(read(s, 20), content.substr(large.size(), 20)) << "the file's bytes after it";
    rt::seek_stream(s, 0, 0);
    EXPECT_EQ(read(s, content.size()), content);
    EXPECT_EQ(rt::close_stream(s), 0);
    EXPECT_EQ(fake::files["GAME.EXE"], content) << "the early bytes are not written over it";
}

TEST_F(Stream, WritesSmallAndLargeKeepTheirOrder)
{
    dos_stream* s = rt::open_stream("NEW.DAT", "w+b");
    ASSERT_NE(s, nullptr);
    std::string large = numbered(1500);
    write(s, "head");
    write(s, large);
    write(s, "tail");
    EXPECT_EQ(rt::tell_stream(s), 1508);
    rt::seek_stream(s, 0, 0);
    EXPECT_EQ(read(s, 2000), "head" + large + "tail");
    rt::close_stream(s);
}

TEST_F(Stream, ModesDecideWhatOpensAndWhatIsAllowed)
{
    EXPECT_EQ(rt::open_stream("NONE", "rb"), nullptr);
    EXPECT_EQ(rt_errno, rt::error_file_not_found);
    EXPECT_EQ(rt::open_stream("NONE", "ab"), nullptr);
    EXPECT_EQ(rt_errno, rt::error_invalid_parameter);
    EXPECT_EQ(fake::files.count("NONE"), 0u) << "an unknown mode creates nothing";

    fake::files["R.DAT"] = "data";
    dos_stream* r = rt::open_stream("R.DAT", "rb");
    EXPECT_EQ(write(r, "x"), 0u);
    EXPECT_TRUE(r->flags & rt::has_error);
    EXPECT_EQ(fake::files["R.DAT"], "data");
    rt::close_stream(r);

    dos_stream* w = rt::open_stream("R.DAT", "w+b");
    EXPECT_EQ(fake::files["R.DAT"], "") << "w+b empties the file";
    rt::close_stream(w);
}

TEST_F(Stream, ReopenEmptiesTheFileAndKeepsTheStream)
{
    fake::files["CUT.DAT"] = "0123456789";
    dos_stream* s = rt::open_stream("CUT.DAT", "rb");
    read(s, 4);
    dos_stream* again = rt::reopen_stream("CUT.DAT", "w+b", s);
    EXPECT_EQ(again, s);
    EXPECT_EQ(fake::files["CUT.DAT"], "");
    EXPECT_EQ(rt::tell_stream(s), 0);
    write(s, "0123");
    rt::seek_stream(s, 0, 0);
    EXPECT_EQ(read(s, 10), "0123");
    rt::close_stream(s);

    fake::files["X"] = "x";
    dos_stream* t = rt::open_stream("X", "rb");
    EXPECT_EQ(rt::reopen_stream("BAD|NAME", "w+b", t), nullptr);
    EXPECT_EQ(rt_errno, rt::error_path_not_found);
}

// A file has the larger buffer while the heap has room for it; memory that
// is asked for later comes first from those buffers, so that as many files
// open as with small buffers alone.
TEST_F(Stream, LargerBuffersGiveWayWhenMemoryRunsShort)
{
    std::string content = numbered(3 * rt::file_buffer_size);
    fake::files["A"] = content;
    dos_stream* first = rt::open_stream("A", "r+b");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size, rt::file_buffer_size);
    EXPECT_EQ(read(first, 10), content.substr(0, 10));
    EXPECT_EQ(write(first, "dirty"), 5u);
    content.replace(10, 5, "dirty");

    std::vector<dos_stream*> small;
    while (dos_stream* s = rt::open_stream("A", "rb"))
        small.push_back(s);
    EXPECT_EQ(rt_errno, rt::error_no_memory);
    EXPECT_EQ(first->size, rt::stream_buffer_size) << "the first stream gave its buffer up";
    EXPECT_EQ(fake::files["A"], content) << "after writing what was dirty";
    EXPECT_EQ(read(first, 20), content.substr(15, 20)) << "and reads on from its place";
    for (dos_stream* s : small)
        EXPECT_EQ(s->size, rt::stream_buffer_size);
    // The arena holds as many streams with small buffers alone (the first
    // one among them), less what is left over at the end of the arena and of
    // the buffer given up: less than a stream each.
    size_t with_larger = small.size();
    for (dos_stream* s : small)
        rt::close_stream(s);
    rt::close_stream(first);
    fake::reset();
    fake::files["A"] = "a";
    std::vector<dos_stream*> plain;
    while (void* p = rt::heap_try_alloc(sizeof(dos_stream) + rt::stream_buffer_size))
        plain.push_back(static_cast<dos_stream*>(p));
    EXPECT_GE(with_larger + 1, plain.size() - 2);
}

TEST_F(Stream, AFullDiskIsAnErrorWithDosText)
{
    dos_stream* s = rt::open_stream("FULL.DAT", "w+b");
    fake::write_room = 600;
    std::string data = numbered(s->size + 400u);
    EXPECT_EQ(write(s, data), 600u) << "more than the buffer goes straight to DOS";
    EXPECT_TRUE(s->flags & rt::has_error);
    EXPECT_EQ(rt_errno, rt::error_disk_full);
    EXPECT_STREQ(rt::error_text(rt_errno), "Disk full");

    fake::write_room = SIZE_MAX;
    write(s, "abc");
    fake::fail_next_write = 29;
    EXPECT_NE(rt::close_stream(s), 0) << "a flush that fails makes fclose fail";
    EXPECT_EQ(rt_errno, 29);
}

TEST_F(Stream, TextModeOnTheStandardStreams)
{
    rt::write_text(rt_stdout, "a\nb\n", 4);
    rt::write_text(rt_stdout, "\n", 1);
    rt::flush_stream(rt_stdout);
    EXPECT_EQ(fake::stdout_text(), "a\r\nb\r\n\r\n");

    fake::set_stdin("y\r\nx\ry\r\n\x1Arest");
    std::string got;
    for (int c; (c = rt::get_char(rt_stdin)) != rt::end_of_input;)
        got += static_cast<char>(c);
    EXPECT_EQ(got, "y\nx\ry\n") << "CR LF is a newline, a lone CR stays, Ctrl-Z ends";
    EXPECT_EQ(rt::get_char(rt_stdin), rt::end_of_input) << "and keeps ending it";
    EXPECT_TRUE(rt_stdin->flags & rt::at_eof);
}

// fwrite on a text stream: lines, pieces without a newline, pieces with
// newlines inside, an empty line, across many buffers and after a seek-free
// flush, all end in CR LF where they end in a newline.
TEST_F(Stream, TextItemsBecomeDosLines)
{
    const std::string pieces[] = {" -> replacing 16 bytes at offset 40\n", "no newline ", "",
                                  "two\nlines\n", "\n", "ends\nwithout"};
    std::string expected;
    for (int round = 0; round < 200; ++round) {
        for (const std::string& piece : pieces) {
            if (piece.empty())
                continue;
            EXPECT_EQ(rt::write_items(rt_stdout, piece.data(), 1, piece.size()), piece.size());
            for (char c : piece)
                expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        if (round == 100)
            rt::flush_stream(rt_stdout);
    }
    rt::flush_stream(rt_stdout);
    EXPECT_EQ(fake::stdout_text(), expected);
}

// A line handed over with its newline last ends in CR LF, whether it fits
// behind what the buffer holds or not, and keeps its place among the other
// writes.
TEST_F(Stream, LinesEndInCrLf)
{
    std::string expected;
    for (int round = 0; round < 300; ++round) {
        std::string line = " -> replacing 16 bytes at offset " + std::to_string(round * 40) + "\n";
        rt::put_line(rt_stdout, line.data(), line.size());
        expected += line.substr(0, line.size() - 1) + "\r\n";
        if (round % 7 == 0) {
            rt::write_items(rt_stdout, "and\n", 1, 4);
            expected += "and\r\n";
        }
    }
    rt::flush_stream(rt_stdout);
    EXPECT_EQ(fake::stdout_text(), expected);
}

TEST_F(Stream, APromptIsWrittenBeforeInputIsRead)
{
    fake::set_stdin("y\r\n");
    rt::write_text(rt_stdout, "Continue? (Y/N): ", 17);
    EXPECT_EQ(fake::stdout_text(), "");
    EXPECT_EQ(rt::get_char(rt_stdin), 'y');
    EXPECT_EQ(fake::stdout_text(), "Continue? (Y/N): ");
}

TEST_F(Stream, ItemsOnTextAndBinaryStreams)
{
    fake::set_stdin("first\r\nsecond\r\n\x1Arest");
    char text[16];
    EXPECT_EQ(rt::read_items(rt_stdin, text, 1, sizeof text), 13u) << "Ctrl-Z ends the text";
    EXPECT_EQ(std::string(text, 13), "first\nsecond\n");

    dos_stream* s = rt::open_stream("ITEMS", "w+b");
    EXPECT_EQ(rt::write_items(s, "abcdef", 2, 3), 3u);
    EXPECT_EQ(rt::write_items(s, "abcdef", 0, 3), 0u);
    rt::seek_stream(s, 0, 0);
    char items[6];
    EXPECT_EQ(rt::read_items(s, items, 4, 2), 1u) << "six bytes hold one item of four";
    rt::close_stream(s);
}

// The path of read_block and write_block: the same transfers into memory
// outside the program's segment, through the stream's buffer.
TEST_F(Stream, TransfersWithAnotherSegmentHonourTheBuffer)
{
    std::string content = numbered(2000);
    fake::files["SRC.DAT"] = content;
    uint16_t segment;
    ASSERT_EQ(dos::allocate(4096, &segment), 0);
    rt::mem_ref block{segment, 0};

    dos_stream* s = rt::open_stream("SRC.DAT", "rb");
    EXPECT_EQ(rt::get_char(s), 'a');
    EXPECT_EQ(rt::read_stream(s, block, 1200), 1200u);
    std::string got(1200, '\0');
    dos::load(&got[0], block, 1200);
    EXPECT_EQ(got, content.substr(1, 1200)) << "the buffered bytes come first";
    EXPECT_EQ(rt::tell_stream(s), 1201);
    EXPECT_EQ(rt::read_stream(s, block, 60000), 799u);
    EXPECT_TRUE(at_eof(s));

    dos_stream* d = rt::open_stream("DST.DAT", "w+b");
    rt::write_stream(d, rt::near_ref("<"), 1);
    EXPECT_EQ(rt::write_stream(d, block, 799), 799u);
    rt::close_stream(d);
    EXPECT_EQ(fake::files["DST.DAT"], "<" + content.substr(1201));
    rt::close_stream(s);
}

}
