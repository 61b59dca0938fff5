/* Conventional memory outside the program's segment, for the kit's DOS
   runtime (not a standard header): whole segments from DOS, and the moves of
   bytes between such a segment, the program's own memory and a stream. Every
   move starts at offset 0 of the segment and takes at most 65,535 bytes. */
#ifndef DOS_DOSMEM_H
#define DOS_DOSMEM_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned short far_segment;

/* A segment of paragraphs * 16 bytes (DOS function 0x48), or 0 when DOS has
   no block that large; errno holds the DOS error code then. */
far_segment far_alloc(unsigned short paragraphs);
/* Gives the segment back to DOS (function 0x49). */
void far_free(far_segment segment);

/* fread and fwrite of count bytes into or out of the segment: the number of
   bytes moved, which is count unless the stream ended or failed (the
   end-of-file and error indicators are set as by fread and fwrite). */
size_t far_read(FILE* stream, far_segment to, size_t count);
size_t far_write(FILE* stream, far_segment from, size_t count);

void far_store(far_segment to, const void* from, size_t count);
void far_load(void* to, far_segment from, size_t count);
void far_fill(far_segment to, int value, size_t count);
/* Nonzero when the first count bytes of both segments are equal. */
int far_equal(far_segment a, far_segment b, size_t count);

#ifdef __cplusplus
}
#endif

#endif
