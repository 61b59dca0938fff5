// malloc and free over one arena: chunks laid end to end, each headed by its
// size with the low bit marking it in use. Allocation is first fit; free
// chunks merge with the free chunks that follow them as the search passes.
// The programs make a few dozen small allocations, so a walk is cheap.
#include "rt.h"

namespace rt {

namespace {

const size_t header = sizeof(size_t) > 4 ? sizeof(size_t) : 4;
const size_t alignment = header;
const size_t in_use = 1;

unsigned char* arena_start;
unsigned char* arena_end;

size_t& chunk_word(unsigned char* chunk)
{
    return *reinterpret_cast<size_t*>(chunk);
}

size_t chunk_size(unsigned char* chunk)
{
    return chunk_word(chunk) & ~in_use;
}

}

void heap_init(void* start, size_t size)
{
    uintptr_t first = (reinterpret_cast<uintptr_t>(start) + alignment - 1) & ~(alignment - 1);
    size -= first - reinterpret_cast<uintptr_t>(start);
    size &= ~(alignment - 1);
    arena_start = reinterpret_cast<unsigned char*>(first);
    arena_end = arena_start + size;
    chunk_word(arena_start) = size;
}

void* heap_try_alloc(size_t size)
{
    if (size == 0)
        size = 1;
    if (arena_start == nullptr || size > static_cast<size_t>(arena_end - arena_start))
        return nullptr;
    size_t needed = (size + header + alignment - 1) & ~(alignment - 1);
    for (unsigned char* chunk = arena_start; chunk < arena_end; chunk += chunk_size(chunk)) {
        if (chunk_word(chunk) & in_use)
            continue;
        // Take in every free chunk that follows.
        unsigned char* next = chunk + chunk_size(chunk);
        while (next < arena_end && !(chunk_word(next) & in_use)) {
            chunk_word(chunk) += chunk_size(next);
            next = chunk + chunk_size(chunk);
        }
        size_t have = chunk_size(chunk);
        if (have < needed)
            continue;
        if (have - needed >= header + alignment) {
            chunk_word(chunk + needed) = have - needed;
            have = needed;
        }
        chunk_word(chunk) = have | in_use;
        return chunk + header;
    }
    return nullptr;
}

// Memory that the streams' larger buffers hold is given back before an
// allocation fails.
void* heap_alloc(size_t size)
{
    void* p = heap_try_alloc(size);
    while (p == nullptr && shrink_a_stream_buffer())
        p = heap_try_alloc(size);
    return p;
}

void heap_shrink(void* p, size_t size)
{
    unsigned char* chunk = static_cast<unsigned char*>(p) - header;
    size_t have = chunk_size(chunk);
    size_t needed = (size + header + alignment - 1) & ~(alignment - 1);
    if (needed <= have && have - needed >= header + alignment) {
        chunk_word(chunk + needed) = have - needed;
        chunk_word(chunk) = needed | in_use;
    }
}

void heap_free(void* p)
{
    if (p == nullptr)
        return;
    unsigned char* chunk = static_cast<unsigned char*>(p) - header;
    chunk_word(chunk) &= ~in_use;
}

}
