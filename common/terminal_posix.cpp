// Linux (and the host): a stream is a terminal where isatty says so, and the
// clock is the monotonic one, in milliseconds.
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "progress_line.h"

bool is_terminal(FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

uint32_t read_progress_clock()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec) * 1000u +
           static_cast<uint32_t>(now.tv_nsec / 1000000);
}
