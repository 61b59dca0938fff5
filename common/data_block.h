// Data blocks carry large data: the bytes of a patch record, a whole-file
// copy, the part of a file that a truncation keeps. On the hosted targets a
// block is heap memory; on DOS it lives outside the program's segment and is
// reached only through these operations.
#ifndef DATA_BLOCK_H
#define DATA_BLOCK_H

#include <stdint.h>
#include <stdio.h>

struct data_block;

// A block of `size` bytes (at least 1), or null when the memory cannot be had.
data_block* alloc_block(int32_t size);
void free_block(data_block* block);

// Reads up to `count` bytes from the stream into the start of the block with
// one fread of one item; true when the whole item was read. At the end of the
// stream the available bytes stand at the start of the block.
bool read_block(FILE* stream, data_block* block, int32_t count);
// Writes the first `count` bytes of the block; true when all were written.
bool write_block(FILE* stream, const data_block* block, int32_t count);
// True when the first `count` bytes of both blocks are equal.
bool blocks_equal(const data_block* a, const data_block* b, int32_t count);
void zero_block(data_block* block, int32_t count);
// Copy count bytes between ordinary memory and the start of a block.
void copy_to_block(data_block* block, const void* from, int32_t count);
void copy_from_block(void* to, const data_block* block, int32_t count);

#endif
