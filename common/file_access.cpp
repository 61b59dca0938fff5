#include "file_access.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "fault_hooks.h"
#include "file_system.h"
#include "target_limits.h"

static const char no_memory[] = "Not enough memory";
static const char too_large[] = "File too large for this system";

// ---- The window of an open file ---------------------------------------------
//
// The C library's streams make a system call for every seek, and a write on a
// stream open for update throws its buffer away, while the patch walks and
// the map reset read and write a few bytes at many places of one file. So the
// layer keeps a window of each open file: small reads and writes and all
// seeks but those from the end are served from it. While a window is active,
// the file's position and end-of-file indicator are the window's, and the
// stream's are not used; before any other operation on the stream the window
// is put back (its written bytes go to the stream, which is left at the
// file's position). Written bytes reach the stream when the window moves on,
// when another file is written, when the file is closed, and before the
// program ends through file_error or fatal_error. The targets whose window
// size is 0 use their streams alone.

struct file_window {
    int32_t start;      // the file offset of bytes[0]
    int32_t length;     // how many bytes of the file from start the window holds
    int32_t position;   // the file's position
    int32_t dirty_from; // the written bytes not yet passed to the stream,
    int32_t dirty_to;   // relative to start; none when the two are equal
    bool at_end;        // the file's end-of-file indicator
    bool active;
    unsigned char bytes[1];
};

// The one file whose window holds written bytes: writing to another file
// passes them to the stream first.
static file_info* dirty_file = nullptr;

static void pass_on_written_bytes(file_info* file)
{
    file_window* window = file_window_size > 0 ? file->window : nullptr;
    if (window == nullptr || window->dirty_from == window->dirty_to)
        return;
    int32_t from = window->dirty_from;
    int32_t to = window->dirty_to;
    window->dirty_from = window->dirty_to = 0;
    dirty_file = nullptr;
    if (fseek(file->stream, static_cast<long>(window->start + from), SEEK_SET) != 0)
        file_error(file, "Could not seek through file");
    if (fwrite(window->bytes + from, static_cast<size_t>(to - from), 1, file->stream) != 1)
        file_error(file, "Could not write to file");
}

// Before the program ends: whatever is written reaches the stream, which the
// exit then flushes. Failures here stay silent: the report that follows is
// the one of the failure that ends the run.
static void save_written_bytes()
{
    file_info* file = dirty_file;
    dirty_file = nullptr;
    if (file_window_size <= 0 || file == nullptr)
        return;
    file_window* window = file->window;
    if (fseek(file->stream, static_cast<long>(window->start + window->dirty_from), SEEK_SET) == 0)
        fwrite(window->bytes + window->dirty_from,
               static_cast<size_t>(window->dirty_to - window->dirty_from), 1, file->stream);
    window->dirty_from = window->dirty_to = 0;
}

// The file's window when it is active, else null (always on the targets
// without windows, which lets the compiler leave the window code out there).
static file_window* active_window(const file_info* file)
{
    if (file_window_size <= 0 || file->window == nullptr || !file->window->active)
        return nullptr;
    return file->window;
}

// Hands the file back to its stream, at the file's position and with its
// end-of-file indicator.
static void put_window_back(file_info* file)
{
    file_window* window = active_window(file);
    if (window == nullptr)
        return;
    pass_on_written_bytes(file);
    window->active = false;
    if (fseek(file->stream, static_cast<long>(window->position), SEEK_SET) != 0)
        file_error(file, "Could not seek through file");
    if (window->at_end) {
        // The indicator is set the only way the library offers: by reading
        // at the end of the file.
        unsigned char byte;
        if (fread(&byte, 1, 1, file->stream) == 1)
            seek_through_file(file, window->position, SEEK_SET);
    }
}

// The file's active window for a transfer of count bytes, or null when the
// stream must serve it (the window is then put back).
static file_window* window_for(file_info* file, int32_t count)
{
    if (file_window_size <= 0 || count > file_window_size) {
        put_window_back(file);
        return nullptr;
    }
    if (file->window == nullptr) {
        file->window = static_cast<file_window*>(
            malloc(sizeof(file_window) + static_cast<size_t>(file_window_size)));
        if (file->window == nullptr)
            return nullptr; // the stream alone will do
        file->window->active = false;
    }
    file_window* window = file->window;
    if (!window->active) {
        long position = ftell(file->stream);
        if (position < 0)
            return nullptr;
        window->start = window->position = static_cast<int32_t>(position);
        window->length = 0;
        window->dirty_from = window->dirty_to = 0;
        window->at_end = feof(file->stream) != 0;
        window->active = true;
    }
    return window;
}

// Moves the window to the file's position and reads what the file holds from
// there into it.
static void move_window(file_info* file, file_window* window)
{
    pass_on_written_bytes(file);
    if (fseek(file->stream, static_cast<long>(window->position), SEEK_SET) != 0)
        file_error(file, "Could not seek through file");
    size_t read = fread(window->bytes, 1, static_cast<size_t>(file_window_size), file->stream);
    if (read < static_cast<size_t>(file_window_size) && ferror(file->stream))
        file_error(file, "Could not read from file");
    window->start = window->position;
    window->length = static_cast<int32_t>(read);
}

// Makes the window hold the file's bytes from its position on: the count
// asked for, or what the file has there. Returns how many it holds.
static int32_t fill_window(file_info* file, file_window* window, int32_t count)
{
    int32_t at = window->position - window->start;
    if (at >= 0 && at + count <= window->length)
        return count;
    move_window(file, window);
    return window->length < count ? window->length : count;
}

// Where count bytes written at the file's position go in the window, or null
// when the stream must take them.
static unsigned char* window_place(file_info* file, int32_t count)
{
    if (count <= 0)
        return nullptr;
    file_window* window = window_for(file, count);
    if (window == nullptr)
        return nullptr;
    if (dirty_file != nullptr && dirty_file != file)
        pass_on_written_bytes(dirty_file);
    // Bytes go where the window holds the file or right behind that; else
    // the window moves, so that the writes that follow nearby land in it too.
    int32_t at = window->position - window->start;
    if (at < 0 || at > window->length || at + count > file_window_size) {
        move_window(file, window);
        at = 0;
    }
    if (window->dirty_from == window->dirty_to) {
        window->dirty_from = at;
        window->dirty_to = at + count;
    } else {
        if (at < window->dirty_from)
            window->dirty_from = at;
        if (at + count > window->dirty_to)
            window->dirty_to = at + count;
    }
    if (at + count > window->length)
        window->length = at + count;
    window->position += count;
    dirty_file = file;
    return window->bytes + at;
}

enum class read_result { whole, short_at_end, by_stream };

// A read of count bytes through the window; copy(bytes, n) takes them. The
// end-of-file rule is that of read_from_file.
template <class Copy> static read_result read_from_window(file_info* file, int32_t count, Copy copy)
{
    file_window* window = window_for(file, count);
    if (window == nullptr)
        return read_result::by_stream;
    if (count > 0 && !window->at_end) {
        int32_t held = fill_window(file, window, count);
        copy(window->bytes + (window->position - window->start), held);
        window->position += held;
        if (held == count)
            return read_result::whole;
        window->at_end = true;
    }
    if (window->at_end)
        return read_result::short_at_end;
    file_error(file, "Could not read from file");
}

// ---- The operations ---------------------------------------------------------

file_info* stat_file(const char* path)
{
    file_info* file = static_cast<file_info*>(malloc(sizeof(file_info)));
    size_t length = strlen(path);
    char* name = static_cast<char*>(malloc(length + 1));
    if (file == nullptr || name == nullptr)
        fatal_error(path, no_memory);
    memcpy(name, path, length + 1);
    file->name = name;
    file->stream = nullptr;
    file->window = nullptr;
    if (stat(name, &file->status) != 0)
        memset(&file->status, 0, sizeof file->status);
    file->missing = recorded_size(file) == 0 ? 1 : 0;
    return file;
}

bool try_open_file(file_info* file, const char* mode)
{
    if (open_refused_for_test(file->name, mode)) {
        errno = EACCES;
        file->stream = nullptr;
    } else {
        file->stream = fopen(file->name, mode);
    }
    if (file->stream == nullptr)
        return false;
    if (stat(file->name, &file->status) != 0)
        memset(&file->status, 0, sizeof file->status);
    return true;
}

void open_file(file_info* file, const char* mode)
{
    if (!try_open_file(file, mode))
        file_error(file, "Could not open file");
}

void reopen_file(file_info* file, const char* mode)
{
    put_window_back(file);
    file->stream = freopen(file->name, mode, file->stream);
    if (file->stream == nullptr)
        file_error(file, "Could not reopen file");
}

void close_file(file_info* file)
{
    if (file->stream != nullptr)
        put_window_back(file);
    free(file->window);
    file->window = nullptr;
    if (file->stream != nullptr && fclose(file->stream) != 0) {
        file->stream = nullptr;
        file_error(file, "Cannot close file");
    }
    free(file->name);
    free(file);
}

bool read_from_file(file_info* file, void* buffer, int32_t count)
{
    unsigned char* to = static_cast<unsigned char*>(buffer);
    switch (read_from_window(file, count,
                             [to](const unsigned char* bytes, int32_t n) { memcpy(to, bytes, n); })) {
    case read_result::whole:
        return true;
    case read_result::short_at_end:
        return false;
    case read_result::by_stream:
        break;
    }
    if (count > 0 && fread(buffer, static_cast<size_t>(count), 1, file->stream) == 1)
        return true;
    if (end_of_file(file))
        return false;
    file_error(file, "Could not read from file");
}

void write_to_file(file_info* file, const void* buffer, int32_t count)
{
    unsigned char* place = window_place(file, count);
    if (place != nullptr) {
        memcpy(place, buffer, static_cast<size_t>(count));
        return;
    }
    if (count <= 0 || fwrite(buffer, static_cast<size_t>(count), 1, file->stream) != 1)
        file_error(file, "Could not write to file");
}

bool read_block_from_file(file_info* file, data_block* block, int32_t count)
{
    if (count > max_transfer)
        fatal_error(file->name, too_large);
    switch (read_from_window(file, count, [block](const unsigned char* bytes, int32_t n) {
        copy_to_block(block, bytes, n);
    })) {
    case read_result::whole:
        return true;
    case read_result::short_at_end:
        return false;
    case read_result::by_stream:
        break;
    }
    if (count > 0 && read_block(file->stream, block, count))
        return true;
    if (end_of_file(file))
        return false;
    file_error(file, "Could not read from file");
}

void write_block_to_file(file_info* file, const data_block* block, int32_t count)
{
    if (count > max_transfer)
        fatal_error(file->name, too_large);
    unsigned char* place = window_place(file, count);
    if (place != nullptr) {
        copy_from_block(place, block, count);
        return;
    }
    if (count <= 0 || !write_block(file->stream, block, count))
        file_error(file, "Could not write to file");
}

data_block* get_block(const char* name, int32_t size)
{
    if (size > max_transfer)
        fatal_error(name, too_large);
    data_block* block = alloc_block(size);
    if (block == nullptr)
        fatal_error(name, no_memory);
    return block;
}

void seek_through_file(file_info* file, int32_t offset, int origin)
{
    file_window* window = active_window(file);
    if (window != nullptr && origin != SEEK_END) {
        int32_t base = origin == SEEK_CUR ? window->position : 0;
        if (offset <= 0 || base <= INT32_MAX - offset) {
            if (base + offset < 0) {
                // What the library reports for a position before the start.
                errno = EINVAL;
                file_error(file, "Could not seek through file");
            }
            window->position = base + offset;
            window->at_end = false;
            return;
        }
    }
    put_window_back(file);
    if (fseek(file->stream, static_cast<long>(offset), origin) != 0)
        file_error(file, "Could not seek through file");
}

bool end_of_file(const file_info* file)
{
    const file_window* window = active_window(file);
    if (window != nullptr)
        return window->at_end;
    return feof(file->stream) != 0;
}

int32_t file_position(file_info* file)
{
    const file_window* window = active_window(file);
    if (window != nullptr)
        return window->position;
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
    put_window_back(destination);
    rewind(destination->stream);
    int32_t left = count;
    do {
        int32_t now = left < chunk ? left : chunk;
        // Fewer bytes than asked for would leave the block's tail undefined:
        // report that as a failed read instead of writing it.
        if (!read_block_from_file(source, block, now))
            file_error(source, "Could not read from file");
        write_block_to_file(destination, block, now);
        left -= now;
    } while (left > 0);
    free_block(block);
}

void rename_file(const file_info* from, const file_info* to)
{
    if (rename(from->name, to->name) == 0)
        return;
    // An empty file counts as missing everywhere in the tools, and the Linux
    // rename replaces it; where the system's rename refuses an existing name
    // (Windows, DOS), an empty file there gives way to the renamed one.
    int error = errno;
    struct stat status;
    if (stat(to->name, &status) == 0 && status.st_size == 0 && !S_ISDIR(status.st_mode) &&
        remove(to->name) == 0 && rename(from->name, to->name) == 0)
        return;
    errno = error;
    file_error(from, "Could not rename file");
}

void delete_file(const file_info* file)
{
    if (remove(file->name) != 0)
        file_error(file, "Could not delete file");
}

int32_t file_size(file_info* file)
{
    put_window_back(file);
    long position = ftell(file->stream);
    seek_through_file(file, 0, SEEK_END);
    long size = ftell(file->stream);
    seek_through_file(file, static_cast<int32_t>(position), SEEK_SET);
    return static_cast<int32_t>(size);
}

void truncate_file(file_info* file, int32_t length)
{
    int32_t position = file_position(file);
    put_window_back(file);
    // The file is cut where it lies, by the system, so that no moment leaves
    // it shorter than length. A cut to nothing or beyond the end is reported
    // as the failed read of a transfer of that size, and the file is left as
    // it is.
    if (length <= 0 || length > file_size(file)) {
        errno = EINVAL;
        file_error(file, "Could not read from file");
    }
    if (!cut_file(file->stream, length))
        file_error(file, "Could not write to file");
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
    save_written_bytes();
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", file->name, message);
    errno = error;
    perror(file->name);
    exit(-1);
}

void fatal_error(const char* name, const char* message)
{
    save_written_bytes();
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", name, message);
    exit(-1);
}

void concat_path(char* destination, const char* first, const char* second)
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
}
