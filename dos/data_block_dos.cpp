// Data blocks on DOS: each block is its own allocation of conventional memory
// (function 0x48), outside the program's 64 KiB segment, and its bytes move
// only through the segment-aware stream transfers and moves of the runtime.
// The start-up code has shrunk the program's own memory block to 64 KiB, so
// the rest of conventional memory is there to allocate.
#include "data_block.h"

#include "src/dos_calls.h"
#include "src/rt.h"

struct data_block {
    uint16_t segment;
    uint16_t paragraphs;
};

namespace {

const int32_t largest_block = 0xFFFF;

rt::mem_ref start_of(const data_block* block)
{
    return rt::mem_ref{block->segment, 0};
}


// The patch walks take two blocks for every record and give them back right
// after; the last two given back are kept for the next request that fits,
// which spares DOS two allocations and two releases per record.
data_block* kept[2];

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
    data_block* block = static_cast<data_block*>(rt::heap_alloc(sizeof(data_block)));
    if (block == nullptr)
        return nullptr;
    if (dos::allocate(paragraphs, &block->segment) != 0) {
        // Memory held for reuse goes back to DOS before giving up.
        for (data_block*& spare : kept) {
            if (spare != nullptr) {
                dos::release(spare->segment);
                rt::heap_free(spare);
                spare = nullptr;
            }
        }
        if (dos::allocate(paragraphs, &block->segment) != 0) {
            rt::heap_free(block);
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
    dos::release(block->segment);
    rt::heap_free(block);
}

// Exactly fread of one item of count bytes: the stream's buffer is used
// first, and the end-of-file indicator is set the same way.
bool read_block(FILE* stream, data_block* block, int32_t count)
{
    if (count < 1 || count > largest_block)
        return false;
    size_t wanted = static_cast<size_t>(count);
    return rt::read_stream(stream, start_of(block), wanted) == wanted;
}

bool write_block(FILE* stream, const data_block* block, int32_t count)
{
    if (count < 1 || count > largest_block)
        return false;
    size_t wanted = static_cast<size_t>(count);
    return rt::write_stream(stream, start_of(block), wanted) == wanted;
}

bool blocks_equal(const data_block* a, const data_block* b, int32_t count)
{
    if (count < 0 || count > largest_block)
        return false;
    return dos::equal(start_of(a), start_of(b), static_cast<uint16_t>(count));
}

void zero_block(data_block* block, int32_t count)
{
    if (count > 0 && count <= largest_block)
        dos::fill(start_of(block), 0, static_cast<uint16_t>(count));
}

void copy_to_block(data_block* block, const void* from, int32_t count)
{
    if (count > 0 && count <= largest_block)
        dos::store(start_of(block), from, static_cast<uint16_t>(count));
}

void copy_from_block(void* to, const data_block* block, int32_t count)
{
    if (count > 0 && count <= largest_block)
        dos::load(to, start_of(block), static_cast<uint16_t>(count));
}
