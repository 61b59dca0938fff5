#include "file_access.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "file_system.h"
#include "file_window.h"
#include "progress_line.h"
#include "target_limits.h"

static const char too_large[] = "File too large for this system";

// The one rule of every read, whether the window or the stream served it:
// the whole count read is a success; fewer bytes at the end of the file (the
// end-of-file indicator set) are the end, with what was there at the start of
// the buffer; anything else, a count of 0 included, is a failure.
static bool read_outcome(file_info* file, bool whole)
{
    if (whole)
        return true;
    if (end_of_file(file))
        return false;
    file_error(file, could_not_read);
}

// ---- The operations ---------------------------------------------------------

// The status of the file at name, as the layer keeps it: a size only for a
// regular file whose size the tools' 32-bit sizes hold. A 32-bit system that
// cannot give a size in its status (EOVERFLOW) has found a file too large.
static file_kind look_at(const char* name, struct stat* status)
{
    file_kind kind = kind_other;
    if (stat(name, status) != 0)
        kind = errno == EOVERFLOW ? kind_too_large : kind_absent;
    else if (S_ISREG(status->st_mode))
        kind = status->st_size >= 0 && status->st_size <= INT32_MAX ? kind_regular
                                                                   : kind_too_large;
    if (kind != kind_regular)
        memset(status, 0, sizeof *status);
    return kind;
}

__attribute__((noinline)) const char* shown_part(const char* path)
{
    const char* shown = path;
    for (const char* c = path; (c = strchr(c, '/')) != nullptr; ++c)
        if (c[1] == '.' && (c[2] == '/' || c[2] == '\0'))
            shown = c + 1;
    return shown;
}

file_info* stat_file(const char* path)
{
    // A missing file is no failure here, and the report of a failure just
    // before (file_error on this object) must describe that failure.
    int error = errno;
    file_info* file = static_cast<file_info*>(malloc(sizeof(file_info)));
    size_t length = strlen(path);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (file == nullptr || copy == nullptr)
        fatal_error(path, not_enough_memory);
    memcpy(copy, path, length + 1);
    file->path = copy;
    file->name = shown_part(copy);
    file->stream = nullptr;
    file->window = nullptr;
    file->kind = look_at(copy, &file->status);
    file->missing = file->kind == kind_absent || (file->kind == kind_regular &&
                                                  recorded_size(file) == 0)
                        ? 1
                        : 0;
    errno = error;
    return file;
}

static bool open_stream_of(file_info* file, const char* mode, bool deny_writes)
{
    file->stream = open_stream(file->path, mode, deny_writes);
    if (file->stream == nullptr)
        return false;
    window_opened(file);
    file->kind = look_at(file->path, &file->status);
    return true;
}

bool try_open_file(file_info* file, const char* mode)
{
    return open_stream_of(file, mode, false);
}

void open_file(file_info* file, const char* mode)
{
    if (!open_stream_of(file, mode, false))
        file_error(file, could_not_open_file);
}

void open_file_denying_writes(file_info* file)
{
    if (!open_stream_of(file, "rb", true))
        file_error(file, could_not_open_file);
}

void reopen_file(file_info* file, const char* mode)
{
    // A new open by name, with the checks of every open (no link followed
    // where the mode writes), after the old stream has passed on its bytes.
    window_put_back(file);
    FILE* stream = file->stream;
    file->stream = nullptr;
    if (fclose(stream) == 0)
        file->stream = open_stream(file->path, mode, false);
    if (file->stream == nullptr)
        file_error(file, could_not_reopen_file);
    window_opened(file);
}

void close_file_stream(file_info* file)
{
    window_close(file);
    FILE* stream = file->stream;
    file->stream = nullptr;
    if (stream != nullptr && fclose(stream) != 0)
        file_error(file, cannot_close_file);
}

void close_file(file_info* file)
{
    close_file_stream(file);
    free(file->path);
    free(file);
}

bool read_from_file(file_info* file, void* buffer, int32_t count)
{
    // The reads that fetch bytes from the system pass here, reads in place
    // only where the window or the stream's buffer lacks them: the progress
    // line's one test per fetch.
    note_progress_read(file);
    int32_t held;
    const unsigned char* bytes = window_read(file, count, &held);
    if (bytes != nullptr) {
        copy_window_bytes(buffer, bytes, held);
        return read_outcome(file, count > 0 && held == count);
    }
    return read_outcome(file, count > 0 &&
                                fread(buffer, static_cast<size_t>(count), 1, file->stream) == 1);
}

void write_to_file(file_info* file, const void* buffer, int32_t count)
{
    unsigned char* place = window_write(file, count);
    if (place != nullptr) {
        copy_window_bytes(place, buffer, count);
        return;
    }
    if (count <= 0 || fwrite(buffer, static_cast<size_t>(count), 1, file->stream) != 1)
        file_error(file, could_not_write);
}

bool read_block_from_file(file_info* file, data_block* block, int32_t count)
{
    if (count > max_transfer)
        fatal_error(file->name, too_large);
    int32_t held;
    const unsigned char* bytes = window_read(file, count, &held);
    if (bytes != nullptr) {
        copy_to_block(block, bytes, held);
        return read_outcome(file, count > 0 && held == count);
    }
    return read_outcome(file, count > 0 && read_block(file->stream, block, count));
}

void write_block_to_file(file_info* file, const data_block* block, int32_t count)
{
    if (count > max_transfer)
        fatal_error(file->name, too_large);
    unsigned char* place = window_write(file, count);
    if (place != nullptr) {
        copy_from_block(place, block, count);
        return;
    }
    if (count <= 0 || !write_block(file->stream, block, count))
        file_error(file, could_not_write);
}

data_block* get_block(const char* name, int32_t size)
{
    if (size > max_transfer)
        fatal_error(name, too_large);
    data_block* block = alloc_block(size);
    if (block == nullptr)
        fatal_error(name, not_enough_memory);
    return block;
}

void seek_through_file(file_info* file, int32_t offset, int origin)
{
    if (window_seek(file, offset, origin))
        return;
    if (fseek(file->stream, static_cast<long>(offset), origin) != 0)
        file_error(file, could_not_seek);
}

bool end_of_file(const file_info* file)
{
    int32_t position;
    bool at_end;
    if (window_state(file, &position, &at_end))
        return at_end;
    return feof(file->stream) != 0;
}

int32_t file_position(file_info* file)
{
    int32_t position;
    bool at_end;
    if (window_state(file, &position, &at_end))
        return position;
    return static_cast<int32_t>(ftell(file->stream));
}

void copy_file(file_info* source, file_info* destination)
{
    copy_file_n(source, destination, 0, file_size(source));
}

void copy_file_n(file_info* source, file_info* destination, int32_t offset, int32_t count)
{
    // The bytes pass through one block of a chunk at a time, so that a copy
    // of any size needs the same memory. A copy of 0 bytes is reported by the
    // read, as a transfer of 0 bytes always is.
    int32_t chunk = count < copy_chunk_size ? count : copy_chunk_size;
    data_block* block = get_block(source->name, chunk > 0 ? chunk : 1);
    seek_through_file(source, offset, SEEK_SET);
    window_put_back(destination);
    rewind(destination->stream);
    int32_t left = count;
    do {
        int32_t now = left < chunk ? left : chunk;
        // Fewer bytes than asked for would leave the block's tail undefined:
        // report that as a failed read instead of writing it.
        if (!read_block_from_file(source, block, now))
            file_error(source, could_not_read);
        write_block_to_file(destination, block, now);
        note_progress_bytes(now);
        left -= now;
    } while (left > 0);
    free_block(block);
}

void rename_file(const file_info* from, const file_info* to)
{
    if (rename_path(from->path, to->path))
        return;
    // An empty file counts as missing everywhere in the tools, and the Linux
    // rename replaces it; where the system's rename refuses an existing name
    // (Windows, DOS), an empty file there gives way to the renamed one.
    // The empty file goes only when the file to rename is there to take its
    // place.
    int error = errno;
    struct stat from_status;
    struct stat status;
    if (stat(from->path, &from_status) == 0 && stat(to->path, &status) == 0 &&
        status.st_size == 0 && S_ISREG(status.st_mode) && remove_path(to->path) &&
        rename_path(from->path, to->path))
        return;
    errno = error;
    file_error(from, could_not_rename_file);
}

void delete_file(const file_info* file)
{
    if (!remove_path(file->path))
        file_error(file, could_not_delete_file);
}

void commit_file(file_info* file)
{
    window_put_back(file);
    if (!commit_stream(file->stream))
        file_error(file, could_not_commit_file);
}

void commit_folder(const char* dir)
{
    if (commit_folder_entries(dir))
        return;
    // The report names the folder in the form of every other failure, which
    // reads nothing of the object but its name.
    file_info folder;
    memset(&folder, 0, sizeof folder);
    folder.name = shown_part(dir);
    file_error(&folder, could_not_commit_folder);
}

int32_t file_size(file_info* file)
{
    window_put_back(file);
    long position = ftell(file->stream);
    seek_through_file(file, 0, SEEK_END);
    long size = ftell(file->stream);
    seek_through_file(file, static_cast<int32_t>(position), SEEK_SET);
    return static_cast<int32_t>(size);
}

void truncate_file(file_info* file, int32_t length)
{
    int32_t position = file_position(file);
    window_put_back(file);
    // The file is cut where it lies, by the system, so that no moment leaves
    // it shorter than length. A cut to nothing or beyond the end is reported
    // as the failed read of a transfer of that size, and the file is left as
    // it is.
    if (length <= 0 || length > file_size(file)) {
        errno = EINVAL;
        file_error(file, could_not_read);
    }
    if (!cut_file(file->stream, length))
        file_error(file, could_not_write);
    // A new stream on the same file: no byte of the old one's buffer, which
    // may hold some of the tail that is gone, is ever read again.
    reopen_file(file, "r+b");
    seek_through_file(file, position < length ? position : length, SEEK_SET);
}

int32_t recorded_size(const file_info* file)
{
    return static_cast<int32_t>(file->status.st_size);
}

void file_error(const file_info* file, const char* message)
{
    // The flush and the output before the report must not change the error
    // that perror describes; what was printed before the failure comes
    // before its report on a console.
    int error = errno;
    window_save_written_bytes();
    erase_progress_line();
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", file->name, message);
    errno = error;
    perror(file->name);
    exit(-1);
}

void fatal_error(const char* name, const char* message)
{
    window_save_written_bytes();
    erase_progress_line();
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", name, message);
    exit(-1);
}

size_t concat_path(char* destination, const char* first, const char* second)
{
    bool has_first = first != nullptr && first[0] != '\0';
    bool has_second = second != nullptr && second[0] != '\0';
    size_t at = 0;
    if (has_first) {
        at = strlen(first);
        memcpy(destination, first, at + 1);
        char last = first[at - 1];
        if (has_second && last != '/' && last != '\\')
            destination[at++] = '/';
    }
    if (has_second)
        memcpy(destination + at, second, strlen(second) + 1);
    return at;
}

// Asked once per name that a run shows: built for size.
__attribute__((cold)) const char* last_name_part(const char* path)
{
    const char* part = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\')
            part = c + 1;
    return part;
}
