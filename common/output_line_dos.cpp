/*
 * Prints a line through dos_put_line, which takes the stream first.
 */
#include "output_line.h"

#include <dos_disk.h>

void put_output_line(const char* line, size_t length)
{
    dos_put_line(stdout, line, length);
}
