// The lines that a run prints for every record of a patch, the program's
// other lines, and the progress line (progress_line.h) among them.
#ifndef OUTPUT_LINE_H
#define OUTPUT_LINE_H

#include <stdarg.h>
#include <stddef.h>

// Writes length characters of line to standard output, as fwrite does; the
// last is a newline, and no other is. On DOS the C library then needs no
// search for newlines to turn into CR LF, which cost a record's line more
// than the rest of it (output_line_dos.cpp); elsewhere it is fwrite. A
// progress line shown is erased first; on DOS the runtime does that, at no
// cost to a line where none is shown.
void put_output_line(const char* line, size_t length);

// printf on standard output, with the progress line erased first; output
// that does not end its line calls hold_progress_line (progress_line.h).
void print_output(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprint_output(const char* format, va_list values);

// The progress line's text at the start of the line on standard output,
// written at once, and its erasure (a carriage return, blanks over its
// length, a carriage return). The caller knows that standard output is a
// terminal.
void put_progress_text(const char* text, size_t length);
void erase_progress_text(size_t length);

#endif
