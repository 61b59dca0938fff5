// Cutting a file in place on Linux (and the host): ftruncate on the stream's
// descriptor.
#include <unistd.h>

#include "file_system.h"

bool cut_file(FILE* stream, int32_t length)
{
    if (fflush(stream) != 0)
        return false;
    return ftruncate(fileno(stream), static_cast<off_t>(length)) == 0;
}
