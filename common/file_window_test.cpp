#include "file_window.h"

#include "file_access.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

class FileWindow : public TempFolderTest {
protected:
    file_info* open(const char* name, const std::string& bytes, const char* mode)
    {
        put_file(name, bytes);
        file_info* file = stat_file(name);
        open_file(file, mode);
        return file;
    }
    // Reads count bytes through the window, which must serve them.
    static std::string read(file_info* file, int32_t count)
    {
        int32_t held = -1;
        const unsigned char* bytes = window_read(file, count, &held);
        EXPECT_NE(bytes, nullptr);
        if (bytes == nullptr)
            return "<stream>";
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(held));
    }
    static int32_t position(const file_info* file)
    {
        int32_t at = -1;
        bool at_end = false;
        EXPECT_TRUE(window_state(file, &at, &at_end));
        return at;
    }
    static bool at_end(const file_info* file)
    {
        int32_t at = -1;
        bool end = false;
        EXPECT_TRUE(window_state(file, &at, &end));
        return end;
    }
};

using FileWindowDeathTest = FileWindow;

TEST_F(FileWindow, AShortReadAtTheEndSetsTheIndicatorUntilASeek)
{
    file_info* file = open("F", "abcdef", "rb");
    EXPECT_EQ(read(file, 4), "abcd");
    EXPECT_FALSE(at_end(file));
    EXPECT_EQ(read(file, 4), "ef");
    EXPECT_TRUE(at_end(file));
    EXPECT_EQ(position(file), 6);
    // Once the indicator is set a read gets nothing, as from the stream.
    EXPECT_EQ(read(file, 1), "");
    EXPECT_TRUE(window_seek(file, -3, SEEK_CUR));
    EXPECT_FALSE(at_end(file));
    EXPECT_EQ(read(file, 3), "def");
    EXPECT_FALSE(at_end(file)) << "a read that ends right at the end is whole";
    // A seek from the end is the stream's.
    EXPECT_FALSE(window_seek(file, -1, SEEK_END));
    close_file(file);
}

// What the window does not serve finds the stream where the window left the
// file, with its indicator.
TEST_F(FileWindow, TheStreamTakesOverAtTheFilesPosition)
{
    std::string bytes(40000, 'x');
    bytes[10] = 'A';
    file_info* file = open("F", bytes, "rb");
    EXPECT_EQ(read(file, 10), std::string(10, 'x'));
    int32_t held = -1;
    EXPECT_EQ(window_read(file, 20000, &held), nullptr);
    EXPECT_EQ(ftell(file->stream), 10);
    int32_t at;
    bool end;
    EXPECT_FALSE(window_state(file, &at, &end));
    EXPECT_EQ(fgetc(file->stream), 'A');
    close_file(file);

    file = open("G", "abc", "rb");
    EXPECT_EQ(read(file, 5), "abc");
    window_put_back(file);
    EXPECT_EQ(ftell(file->stream), 3);
    EXPECT_NE(feof(file->stream), 0);
    close_file(file);
}

// Bytes written to one file reach its stream before any byte of the next
// file written, whether the window or the stream takes that one.
TEST_F(FileWindow, WrittenBytesReachTheStreamsInTheOrderOfTheWrites)
{
    file_info* first = open("A", "0123456789", "r+b");
    file_info* second = open("B", "0123456789", "r+b");
    seek_through_file(first, 4, SEEK_SET);
    memcpy(window_write(first, 2), "XY", 2);
    fflush(first->stream);
    EXPECT_EQ(get_file("A"), "0123456789") << "held in the window";
    EXPECT_EQ(window_write(second, 20000), nullptr) << "too large for the window";
    fflush(first->stream);
    EXPECT_EQ(get_file("A"), "0123XY6789");

    memcpy(window_write(second, 1), "z", 1);
    memcpy(window_write(first, 1), "W", 1);
    fflush(second->stream);
    EXPECT_EQ(get_file("B"), "z123456789");
    close_file(second);
    close_file(first);
    EXPECT_EQ(get_file("A"), "0123XYW789");
}

TEST_F(FileWindowDeathTest, ASeekBeforeTheStartEndsTheProgram)
{
    file_info* file = open("F", "abc", "rb");
    EXPECT_EQ(read(file, 1), "a");
    EXPECT_EXIT(window_seek(file, -2, SEEK_CUR), ::testing::ExitedWithCode(255),
                "^F: Could not seek through file\n");
    close_file(file);
}

} // namespace
