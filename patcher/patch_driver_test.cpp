#include "decimal_text.h"
#include "patch_driver.h"
#include "preflight.h"

#include <gtest/gtest.h>

// The numbers of the preflight's free-space line, worked out without 64-bit
// division (which the DOS build lacks).
TEST(Preflight, CountsAndTheRoomAFileTakes)
{
    struct {
        uint64_t value;
        const char* text;
    } counts[] = {{0, "0"}, {7, "7"}, {10, "10"}, {4096, "4096"}, {4294967296ull, "4294967296"},
                  {UINT64_MAX, "18446744073709551615"}};
    for (auto& c : counts) {
        // UINT64_MAX has 20 digits, so 24 bytes leave room for the terminator.
        char text[24];
        format_count(text, c.value);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(allocated_bytes(0, 512), 0u);
    EXPECT_EQ(allocated_bytes(1, 512), 512u);
    EXPECT_EQ(allocated_bytes(512, 512), 512u);
    EXPECT_EQ(allocated_bytes(513, 512), 1024u);
    // Rounding up carries this result past INT32_MAX, so a signed 32-bit result could not hold it.
    EXPECT_EQ(allocated_bytes(INT32_MAX, 65024), 2147547648u); // 33,026 clusters
    EXPECT_EQ(allocated_bytes(300000, 1), 300000u);
}
