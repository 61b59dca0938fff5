// Windows: a stream is a terminal where it is a console, whose mode the
// system gives only for a console handle; the clock is the system's
// milliseconds since it started.
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "progress_line.h"

bool is_terminal(FILE* stream)
{
    DWORD mode = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

uint32_t read_progress_clock()
{
    return static_cast<uint32_t>(GetTickCount());
}
