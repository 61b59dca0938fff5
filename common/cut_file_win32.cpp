// Cutting a file in place on Windows: _chsize_s on the stream's descriptor
// (SetEndOfFile underneath).
#include <io.h>

#include "file_system.h"

bool cut_file(FILE* stream, int32_t length)
{
    if (fflush(stream) != 0)
        return false;
    return _chsize_s(_fileno(stream), static_cast<__int64>(length)) == 0;
}
