// The window on DOS: none. The runtime's streams keep a buffer of the same
// design, which serves small transfers and the seeks inside it, so every
// operation goes straight to the stream, and bytes are read in place from
// the stream's buffer.
#include "file_window.h"

#include <dos_disk.h>

#include "file_access.h"

#include <string.h>

const unsigned char* window_read(file_info*, int32_t, int32_t*)
{
    return nullptr;
}

unsigned char* window_write(file_info*, int32_t)
{
    return nullptr;
}

bool window_seek(file_info*, int32_t, int)
{
    return false;
}

bool window_state(const file_info*, int32_t*, bool*)
{
    return false;
}

// The stream's own buffer, where it holds the bytes.
const unsigned char* window_peek(file_info* file, int32_t count)
{
    return count > 0 ? dos_peek_stream(file->stream, static_cast<size_t>(count)) : nullptr;
}

void window_opened(file_info*) {}

void window_put_back(file_info*) {}

void window_close(file_info*) {}

void window_save_written_bytes() {}

void copy_window_bytes(void* to, const void* from, int32_t count)
{
    memcpy(to, from, static_cast<size_t>(count));
}
