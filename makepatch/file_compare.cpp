// Comparing release files in streams: whole files are never held in memory.
#include "file_compare.h"

#include <stdlib.h>
#include <string.h>

#include "file_stream.h"
#include "interrupt_stop.h"
#include "run_progress.h"

// The caller must know that both files have this size: just size bytes of each are read, so a
// longer file would pass as equal on its start. With size 0 the answer is true without a read.
bool same_bytes(const char* first, const char* second, int32_t size)
{
    file_info* a = open_for_reading(first);
    file_info* b = open_for_reading(second);
    unsigned char* in_a = get_stream_buffer(first, size);
    unsigned char* in_b = get_stream_buffer(second, size);
    bool same = true;
    for (int32_t done = 0; same && done < size;) {
        // The last stretch is what remains: 600 KiB are read as 256, 256 and 88.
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
        // The sum runs on from one stretch to the next, so it depends on the bytes and their
        // order, not on where the stretches end. Unsigned arithmetic wraps at 32 bits.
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
