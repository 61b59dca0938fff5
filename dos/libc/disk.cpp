// Cutting a file where it lies, the free space of a drive, and the commit of
// a file to the disk.
#include "disk.h"

#include "../calls/dos_calls.h"

namespace rt {

int cut_stream(dos_stream* s, int32_t length)
{
    if (!(s->flags & can_write)) {
        rt_errno = error_access_denied;
        return -1;
    }
    if (length < 0) {
        rt_errno = error_invalid_parameter;
        return -1;
    }
    if (flush_stream(s) != 0)
        return -1;
    int32_t position = tell_stream(s);
    int32_t at;
    int error = dos::seek_file(s->handle, length, 0, &at);
    if (error == 0)
        error = dos::end_file_here(s->handle);
    // The buffer may hold bytes past the new end: it starts empty again at
    // the stream's position, and DOS is told where to go before the next
    // transfer.
    s->base = position;
    s->length = 0;
    s->cursor = 0;
    s->dos_at = error == 0 ? length : -1;
    if (error != 0) {
        rt_errno = error;
        return -1;
    }
    return 0;
}

int disk_free(const char* path, uint32_t* free_clusters, uint32_t* cluster_bytes)
{
    uint8_t drive = 0;
    if (path != nullptr && path[0] != '\0' && path[1] == ':') {
        int letter = to_upper(static_cast<unsigned char>(path[0]));
        if (letter < 'A' || letter > 'Z') {
            rt_errno = error_invalid_parameter;
            return -1;
        }
        drive = static_cast<uint8_t>(letter - 'A' + 1);
    }
    uint16_t sectors = 0, clusters = 0, bytes = 0;
    int error = dos::get_free_space(drive, &sectors, &clusters, &bytes);
    if (error != 0) {
        rt_errno = error;
        return -1;
    }
    *free_clusters = clusters;
    *cluster_bytes = static_cast<uint32_t>(sectors) * bytes;
    return 0;
}

// A commit that finds bytes it could not write has not put the file on the
// disk, so the flush's failure is the commit's.
int flush_and_commit(dos_stream* s)
{
    if (flush_stream(s) != 0)
        return -1;
    int error = dos::commit_file(s->handle);
    if (error != 0) {
        rt_errno = error;
        return -1;
    }
    return 0;
}

}
