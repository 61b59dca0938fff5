#include "check_sum.h"

// A byte at a time through a table that the compiler computes: DOS runs the
// loop over every header of a patch at a few thousand instructions a
// millisecond.
namespace {
struct crc_table {
    uint32_t entries[256];

    constexpr crc_table() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            entries[i] = crc;
        }
    }
};
constexpr crc_table crc_entries;
} // namespace

// Out of line: a copy in each walk that computes a check would cost the DOS
// program more room than the call costs it time.
__attribute__((noinline)) uint32_t crc_update(uint32_t crc, const unsigned char* bytes,
                                              int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        crc = crc_entries.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
