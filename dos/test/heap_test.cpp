// malloc and free over an arena of its own.
#include <gtest/gtest.h>

#include <cstdint>

#include "rt.h"

namespace {

// Exercises the allocator on one static arena, which each test hands to heap_init again so that it
// starts with no blocks taken. The first test covers placement and reuse, the second merging and
// exhaustion.
alignas(8) unsigned char arena[1024];

TEST(Heap, AllocationsAreDistinctAlignedAndReused)
{
    rt::heap_init(arena, sizeof arena);
    char* a = static_cast<char*>(rt::heap_alloc(10));
    char* b = static_cast<char*>(rt::heap_alloc(10));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(b, a + 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % sizeof(size_t), 0u);
    memset(a, 'a', 10);
    memset(b, 'b', 10);
    EXPECT_EQ(a[9], 'a') << "blocks do not overlap";
    rt::heap_free(a);
    EXPECT_EQ(rt::heap_alloc(8), a) << "first fit takes the freed block";
    EXPECT_NE(rt::heap_alloc(0), nullptr);
    rt::heap_free(nullptr);
}

TEST(Heap, FreedNeighboursMergeAndExhaustionGivesNull)
{
    rt::heap_init(arena, sizeof arena);
    void* parts[4];
    for (void*& p : parts)
        p = rt::heap_alloc(200);
    for (void* p : parts)
        ASSERT_NE(p, nullptr);
    // Four blocks of 200 take at least 800 of the 1024 bytes, leaving at most 224.
    EXPECT_EQ(rt::heap_alloc(400), nullptr) << "the arena is nearly used up";
    rt::heap_free(parts[1]);
    rt::heap_free(parts[2]);
    // Neither freed block holds 400 bytes alone, so this succeeds only if they were merged.
    void* joined = rt::heap_alloc(400);
    EXPECT_EQ(joined, parts[1]) << "two freed neighbours hold one larger block";
    EXPECT_EQ(rt::heap_alloc(sizeof arena), nullptr);
    // Adding anything to the largest size_t wraps to a small number, which must not pass as a
    // request that fits.
    EXPECT_EQ(rt::heap_alloc(static_cast<size_t>(-1)), nullptr);
}

}
