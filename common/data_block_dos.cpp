// Data blocks on DOS: each block is its own segment of conventional memory,
// outside the program's 64 KiB segment, and its bytes move only through the
// segment moves of the runtime (dosmem.h). The start-up code has shrunk the
// program's own memory block to 64 KiB, so the rest of conventional memory
// is there to allocate.
#include "data_block.h"

#include <dosmem.h>
#include <stdlib.h>

struct data_block {
    far_segment segment;
    uint16_t paragraphs;
};

namespace {

const int32_t largest_block = 0xFFFF;

// The patch walks take two blocks for every record and give them back right
// after; the last two given back are kept for the next request that fits,
// which spares DOS two allocations and two releases per record.
data_block* kept[2];

void release(data_block* block)
{
    far_free(block->segment);
    free(block);
}

}

data_block* alloc_block(int32_t size)
{
    if (size < 1 || size > largest_block)
        return nullptr;
    uint16_t paragraphs = static_cast<uint16_t>((size + 15) >> 4);
    for (data_block*& spare : kept) {
        if (spare != nullptr && spare->paragraphs >= paragraphs) {
            data_block* block = spare;
            spare = nullptr;
            return block;
        }
    }
    data_block* block = static_cast<data_block*>(malloc(sizeof(data_block)));
    if (block == nullptr)
        return nullptr;
    block->segment = far_alloc(paragraphs);
    if (block->segment == 0) {
        // Memory held for reuse goes back to DOS before giving up.
        for (data_block*& spare : kept) {
            if (spare != nullptr) {
                release(spare);
                spare = nullptr;
            }
        }
        block->segment = far_alloc(paragraphs);
        if (block->segment == 0) {
            free(block);
            return nullptr;
        }
    }
    block->paragraphs = paragraphs;
    return block;
}

void free_block(data_block* block)
{
    if (block == nullptr)
        return;
    for (data_block*& spare : kept) {
        if (spare == nullptr) {
            spare = block;
            return;
        }
    }
    // Keep the larger blocks: a small one is of less use later.
    data_block*& smaller = kept[0]->paragraphs < kept[1]->paragraphs ? kept[0] : kept[1];
    if (smaller->paragraphs < block->paragraphs) {
        data_block* old = smaller;
        smaller = block;
        block = old;
    }
    release(block);
}

// Exactly fread of one item of count bytes: the stream's buffer is used
// first, and the end-of-file indicator is set the same way.
bool read_block(FILE* stream, data_block* block, int32_t count)
{
    if (count < 1 || count > largest_block)
        return false;
    size_t wanted = static_cast<size_t>(count);
    return far_read(stream, block->segment, wanted) == wanted;
}

bool write_block(FILE* stream, const data_block* block, int32_t count)
{
    if (count < 1 || count > largest_block)
        return false;
    size_t wanted = static_cast<size_t>(count);
    return far_write(stream, block->segment, wanted) == wanted;
}

bool blocks_equal(const data_block* a, const data_block* b, int32_t count)
{
    if (count < 0 || count > largest_block)
        return false;
    return far_equal(a->segment, b->segment, static_cast<size_t>(count)) != 0;
}

void zero_block(data_block* block, int32_t count)
{
    if (count > 0 && count <= largest_block)
        far_fill(block->segment, 0, static_cast<size_t>(count));
}

void copy_to_block(data_block* block, const void* from, int32_t count)
{
    if (count > 0 && count <= largest_block)
        far_store(block->segment, from, static_cast<size_t>(count));
}

void copy_from_block(void* to, const data_block* block, int32_t count)
{
    if (count > 0 && count <= largest_block)
        far_load(to, block->segment, static_cast<size_t>(count));
}
