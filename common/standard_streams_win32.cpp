// The standard streams at the start of a program on Windows: a stream whose
// descriptor has no handle of the system (a console program started with a
// standard handle closed) is opened anew on the null device, so that what is
// printed there goes nowhere instead of failing or reaching a file that
// takes its place.
#include <io.h>
#include <stdio.h>

#include "file_system.h"

static void guard_stream(FILE* stream, const char* mode)
{
    int descriptor = _fileno(stream);
    if (descriptor < 0 || _get_osfhandle(descriptor) < 0)
        freopen("NUL", mode, stream);
}

void guard_standard_streams()
{
    guard_stream(stdin, "r");
    guard_stream(stdout, "w");
    guard_stream(stderr, "w");
}
