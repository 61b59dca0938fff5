// Comparing release files in streams: whole files are never held in memory.
#include "file_compare.h"

#include <stdlib.h>
#include <string.h>

#include "file_stream.h"
#include "interrupt_stop.h"
#include "progress_line.h"

bool same_bytes(const char* first, const char* second, int32_t size)
{
    file_info* a = open_for_reading(first);
    file_info* b = open_for_reading(second);
    unsigned char* in_a = get_stream_buffer(first, size);
    unsigned char* in_b = get_stream_buffer(second, size);
    bool same = true;
    for (int32_t done = 0; same && done < size;) {
        int32_t count = size - done < stream_chunk ? size - done : stream_chunk;
        read_exactly(a, in_a, count);
        read_exactly(b, in_b, count);
        same = memcmp(in_a, in_b, static_cast<size_t>(count)) == 0;
        done += count;
        show_file_progress(done, size);
        stop_if_interrupted();
    }
    free(in_b);
    free(in_a);
    close_file(b);
    close_file(a);
    return same;
}

uint32_t content_checksum(const char* path, int32_t size)
{
    file_info* file = open_for_reading(path);
    unsigned char* buffer = get_stream_buffer(path, size);
    // FNV-1a over the bytes.
    uint32_t sum = 2166136261u;
    for (int32_t done = 0; done < size;) {
        int32_t count = size - done < stream_chunk ? size - done : stream_chunk;
        read_exactly(file, buffer, count);
        for (int32_t i = 0; i < count; ++i)
            sum = (sum ^ buffer[i]) * 16777619u;
        done += count;
        show_file_progress(done, size);
        stop_if_interrupted();
    }
    free(buffer);
    close_file(file);
    return sum;
}

int32_t first_byte_changed_only_in(const char* first, int32_t first_size, const char* second,
                                   int32_t second_size, const char* third, int32_t third_size)
{
    int32_t shared = first_size < second_size ? first_size : second_size;
    file_info* a = open_for_reading(first);
    file_info* b = open_for_reading(second);
    file_info* c = open_for_reading(third);
    unsigned char* in_a = get_stream_buffer(first, shared);
    unsigned char* in_b = get_stream_buffer(second, shared);
    unsigned char* in_c = get_stream_buffer(third, shared);
    int32_t found = -1;
    for (int32_t done = 0; found < 0 && done < shared;) {
        int32_t count = shared - done < stream_chunk ? shared - done : stream_chunk;
        read_exactly(a, in_a, count);
        read_exactly(b, in_b, count);
        int32_t in_third = third_size - done;
        in_third = in_third < 0 ? 0 : in_third < count ? in_third : count;
        if (in_third > 0)
            read_exactly(c, in_c, in_third);
        for (int32_t i = 0; i < count; ++i)
            if (in_a[i] == in_b[i] && (i >= in_third || in_c[i] != in_a[i])) {
                found = done + i;
                break;
            }
        done += count;
        stop_if_interrupted();
    }
    free(in_c);
    free(in_b);
    free(in_a);
    close_file(c);
    close_file(b);
    close_file(a);
    return found;
}
