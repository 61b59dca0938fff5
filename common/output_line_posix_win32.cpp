/*
 * Sends output lines and progress text through stdout's one buffer, keeping their order.
 */
#include "output_line.h"

#include <stdio.h>
#include <string.h>

#include "progress_line.h"

void put_output_line(const char* line, size_t length)
{
    erase_progress_line();
    progress_line.mid_line = false;
    fwrite(line, 1, length, stdout);
}

void put_progress_text(const char* text, size_t length)
{
    fputc('\r', stdout);
    fwrite(text, 1, length, stdout);
    // Without a newline, the text could stay buffered.
    fflush(stdout);
}

void erase_progress_text(size_t length)
{
    char blank[34];
    // Leaves room for both carriage returns: length 4 writes 6 bytes.
    if (length > sizeof blank - 2)
        length = sizeof blank - 2;
    memset(blank, ' ', sizeof blank);
    blank[0] = '\r';
    blank[length + 1] = '\r';
    fwrite(blank, 1, length + 2, stdout);
    fflush(stdout);
}
