// Data blocks on the hosted targets: plain heap memory.
#include "data_block.h"

#include <stdlib.h>
#include <string.h>

// Names the start of a heap allocation: bytes declares one element, but the block runs on for the
// size given to alloc_block. That size is not stored, so callers must keep each count within it.
struct data_block {
    unsigned char bytes[1];
};

data_block* alloc_block(int32_t size)
{
    if (size < 1)
        return nullptr;
    return static_cast<data_block*>(malloc(static_cast<size_t>(size)));
}

void free_block(data_block* block)
{
    free(block);
}

bool read_block(FILE* stream, data_block* block, int32_t count)
{
    // The count is the item size, so fread returns 1 only for a whole read; a count of 0 gives
    // false.
    return fread(block->bytes, static_cast<size_t>(count), 1, stream) == 1;
}

bool write_block(FILE* stream, const data_block* block, int32_t count)
{
    return fwrite(block->bytes, static_cast<size_t>(count), 1, stream) == 1;
}

bool blocks_equal(const data_block* a, const data_block* b, int32_t count)
{
    // A count of 0 compares equal.
    return memcmp(a->bytes, b->bytes, static_cast<size_t>(count)) == 0;
}

void zero_block(data_block* block, int32_t count)
{
    memset(block->bytes, 0, static_cast<size_t>(count));
}

void copy_to_block(data_block* block, const void* from, int32_t count)
{
    memcpy(block->bytes, from, static_cast<size_t>(count));
}

void copy_from_block(void* to, const data_block* block, int32_t count)
{
    memcpy(to, block->bytes, static_cast<size_t>(count));
}
