#include "map_reset.h"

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

} // namespace
