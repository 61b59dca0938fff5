/*
 * Prints a line with fwrite, so stdout's own buffering applies.
 */
#include "output_line.h"

#include <stdio.h>

void put_output_line(const char* line, size_t length)
{
    fwrite(line, 1, length, stdout);
}
