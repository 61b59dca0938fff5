// Reading release files in stretches, and copying them so.
#include "file_stream.h"

#include <stdio.h>
#include <stdlib.h>

#include "interrupt_stop.h"
#include "run_progress.h"

unsigned char* get_stream_buffer(const char* name, int32_t size)
{
    size_t length = size > 0 && size < stream_chunk ? static_cast<size_t>(size) : stream_chunk;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(length));
    if (buffer == nullptr)
        fatal_error(name, not_enough_memory);
    return buffer;
}

file_info* open_for_reading(const char* path)
{
    file_info* file = stat_file(path);
    // Only the stream is used: no second look at the file's status, which
    // in a release of many small files costs as much as the reading.
    file->stream = fopen(path, "rb");
    if (file->stream == nullptr)
        file_error(file, could_not_open_file);
    return file;
}

void read_exactly(file_info* file, void* buffer, int32_t count)
{
    if (!read_from_file(file, buffer, count))
        file_error(file, could_not_read);
}

void copy_whole_file(const char* source, const char* destination, int32_t size)
{
    file_info* from = open_for_reading(source);
    file_info* to = stat_file(destination);
    open_file(to, "wb");
    unsigned char* buffer = get_stream_buffer(source, size);
    for (int32_t done = 0; done < size;) {
        int32_t count = size - done < stream_chunk ? size - done : stream_chunk;
        read_exactly(from, buffer, count);
        write_to_file(to, buffer, count);
        done += count;
        show_file_progress(done, size);
        stop_if_interrupted();
    }
    free(buffer);
    close_file(to);
    close_file(from);
}
