#include "map_reset.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// clear_file writes a fresh heap buffer over the file: every byte of it must
// be zeroed, not only those that new memory happens to hold as 0. Memory
// freed just before, full of 0xAB, is what the allocator hands out next.
TEST(ClearFile, ZeroesEveryByteWhateverTheHeapHeld)
{
    const int32_t sizes[] = {1, 59, 160, 300, 5000};
    for (int32_t size : sizes) {
        char name[] = "/tmp/map_reset_test.XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        FILE* out = fdopen(fd, "wb");
        std::string before(static_cast<size_t>(size), '\xAB');
        fwrite(before.data(), 1, before.size(), out);
        fclose(out);

        file_info* file = stat_file(name);
        open_file(file, "r+b");
        void* dirty = malloc(static_cast<size_t>(size));
        memset(dirty, 0xAB, static_cast<size_t>(size));
        free(dirty);
        clear_file(file);
        close_file(file);

        FILE* in = fopen(name, "rb");
        std::string after;
        int c;
        while ((c = fgetc(in)) != EOF)
            after.push_back(static_cast<char>(c));
        fclose(in);
        remove(name);
        EXPECT_EQ(after, std::string(static_cast<size_t>(size), '\0')) << "size " << size;
    }
}

// The transport pass reads the grid a row at a time: codes at the edges of
// rows change as those inside them do, the bytes behind the grid are never
// touched, and of a map that ends early the cells that are there are reset
// while the file keeps its length.
class RemoveTransport : public TempFolderTest {
protected:
    static std::string run(const std::string& map_bytes)
    {
        put_file("MAP", map_bytes);
        file_info* map = stat_file("MAP");
        open_file(map, "r+b");
        remove_transport(map, 0x21);
        close_file(map);
        return get_file("MAP");
    }
};

TEST_F(RemoveTransport, EveryCellOfTheGridAndNothingBehindIt)
{
    std::string grid(grid_size, '\x08');
    const struct {
        int32_t offset;
        char code;
        char reset;
    } cells[] = {
        {0, '\x44', '\x08'},      {63, '\x48', '\x00'},   {64, '\x4C', '\x08'},
        {2047, '\xC0', '\x21'},   {4095, '\x50', '\x08'}, {100, '\x01', '\x01'},
    };
    std::string expected = grid;
    for (const auto& cell : cells) {
        grid[static_cast<size_t>(cell.offset)] = cell.code;
        expected[static_cast<size_t>(cell.offset)] = cell.reset;
    }
    std::string behind = "\x44\x48\xC0";
    EXPECT_EQ(run(grid + behind), expected + behind);
}

TEST_F(RemoveTransport, AMapThatEndsInsideARow)
{
    std::string grid(100, '\x08');
    grid[70] = '\x44';
    grid[99] = '\x48';
    std::string expected(100, '\x08');
    expected[99] = '\x00';
    EXPECT_EQ(run(grid), expected);
}

} // namespace
