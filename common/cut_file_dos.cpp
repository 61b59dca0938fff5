// Cutting a file in place on DOS: the runtime writes zero bytes at the new
// end, which is how DOS sets a file's length.
#include <dos_disk.h>

#include "file_system.h"

bool cut_file(FILE* stream, int32_t length)
{
    return dos_cut_stream(stream, length) == 0;
}
