// The running CRC-32 that a patch's records are checked by, in the intent
// file and in makepatch's proof.
#ifndef CHECK_SUM_H
#define CHECK_SUM_H

#include <stdint.h>

// The running CRC-32 of zip and PNG (start from crc_start, finish with
// crc_finish).
static const uint32_t crc_start = 0xFFFFFFFFu;
uint32_t crc_update(uint32_t crc, const unsigned char* bytes, int32_t count);
inline uint32_t crc_finish(uint32_t crc)
{
    return crc ^ 0xFFFFFFFFu;
}

#endif
