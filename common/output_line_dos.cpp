#include "output_line.h"

#include <dos_disk.h>

// A progress line that stands is erased by the runtime, which tests for one
// where it tests the stream's mode anyway.
void put_output_line(const char* line, size_t length)
{
    dos_put_line(stdout, line, length);
}

void put_progress_text(const char* text, size_t length)
{
    dos_show_progress(stdout, text, length);
}

void erase_progress_text(size_t)
{
    dos_erase_progress(stdout);
}
