// The lines that a run prints for every record of a patch.
#ifndef OUTPUT_LINE_H
#define OUTPUT_LINE_H

#include <stddef.h>

// Writes length characters of line to standard output, as fwrite does; the
// last is a newline, and no other is. On DOS the C library then needs no
// search for newlines to turn into CR LF, which cost a record's line more
// than the rest of it (output_line_dos.cpp); elsewhere it is fwrite.
void put_output_line(const char* line, size_t length);

#endif
