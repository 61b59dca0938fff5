// The window of each open file on the hosted targets (file_window.h): small
// reads and writes and all seeks but those from the end are served from it.
#include "file_window.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_access.h"

// Bytes of each open file that the window holds; larger transfers go to the
// stream.
static const int32_t window_size = 16384;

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
    file_window* window = file->window;
    if (window == nullptr || window->dirty_from == window->dirty_to)
        return;
    int32_t from = window->dirty_from;
    int32_t to = window->dirty_to;
    window->dirty_from = window->dirty_to = 0;
    dirty_file = nullptr;
    if (fseek(file->stream, static_cast<long>(window->start + from), SEEK_SET) != 0)
        file_error(file, could_not_seek);
    if (fwrite(window->bytes + from, static_cast<size_t>(to - from), 1, file->stream) != 1)
        file_error(file, could_not_write);
}

void window_save_written_bytes()
{
    file_info* file = dirty_file;
    dirty_file = nullptr;
    if (file == nullptr)
        return;
    file_window* window = file->window;
    if (fseek(file->stream, static_cast<long>(window->start + window->dirty_from), SEEK_SET) == 0)
        fwrite(window->bytes + window->dirty_from,
               static_cast<size_t>(window->dirty_to - window->dirty_from), 1, file->stream);
    window->dirty_from = window->dirty_to = 0;
}

static file_window* active_window(const file_info* file)
{
    if (file->window == nullptr || !file->window->active)
        return nullptr;
    return file->window;
}

void window_put_back(file_info* file)
{
    file_window* window = active_window(file);
    if (window == nullptr)
        return;
    pass_on_written_bytes(file);
    window->active = false;
    if (fseek(file->stream, static_cast<long>(window->position), SEEK_SET) != 0)
        file_error(file, could_not_seek);
    if (window->at_end) {
        // The indicator is set the only way the library offers: by reading
        // at the end of the file.
        unsigned char byte;
        if (fread(&byte, 1, 1, file->stream) == 1 &&
            fseek(file->stream, static_cast<long>(window->position), SEEK_SET) != 0)
            file_error(file, could_not_seek);
    }
}

void window_opened(file_info* file)
{
    // Without the window (memory short) the stream works unbuffered: slower,
    // never wrong.
    setvbuf(file->stream, nullptr, _IONBF, 0);
}

void window_close(file_info* file)
{
    if (file->stream != nullptr)
        window_put_back(file);
    free(file->window);
    file->window = nullptr;
}

// The file's active window for a transfer of count bytes, or null when the
// stream must serve it (the window is then put back).
static file_window* window_for(file_info* file, int32_t count)
{
    if (count > window_size) {
        window_put_back(file);
        return nullptr;
    }
    if (file->window == nullptr) {
        file->window = static_cast<file_window*>(
            malloc(sizeof(file_window) + static_cast<size_t>(window_size)));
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
        file_error(file, could_not_seek);
    size_t read = fread(window->bytes, 1, static_cast<size_t>(window_size), file->stream);
    if (read < static_cast<size_t>(window_size) && ferror(file->stream))
        file_error(file, could_not_read);
    window->start = window->position;
    window->length = static_cast<int32_t>(read);
}

// A read that the window does not hold as it stands: the window is made
// active or moved, or the stream is left to serve it.
[[gnu::noinline]] static const unsigned char* read_elsewhere(file_info* file, int32_t count,
                                                             int32_t* held)
{
    file_window* window = window_for(file, count);
    if (window == nullptr)
        return nullptr;
    *held = 0;
    if (count <= 0 || window->at_end)
        return window->bytes;
    // The window holds the bytes asked for, or it moves to them and holds
    // what the file has there.
    int32_t at = window->position - window->start;
    if (at < 0 || at + count > window->length) {
        move_window(file, window);
        at = 0;
    }
    int32_t left = window->length - at;
    *held = left < count ? left : count;
    if (*held < count)
        window->at_end = true;
    window->position += *held;
    return window->bytes + at;
}

const unsigned char* window_peek(file_info* file, int32_t count)
{
    file_window* window = file->window;
    if (window != nullptr && window->active && !window->at_end && count > 0) {
        int32_t at = window->position - window->start;
        if (at >= 0 && count <= window->length - at) {
            window->position += count;
            return window->bytes + at;
        }
    }
    return nullptr;
}

const unsigned char* window_read(file_info* file, int32_t count, int32_t* held)
{
    // Most reads find their bytes in the window as it stands.
    const unsigned char* bytes = window_peek(file, count);
    if (bytes != nullptr) {
        *held = count;
        return bytes;
    }
    return read_elsewhere(file, count, held);
}

unsigned char* window_write(file_info* file, int32_t count)
{
    if (count <= 0)
        return nullptr;
    // The bytes held for another file go first, even when the stream takes
    // these: bytes reach the streams in the order they were written.
    if (dirty_file != nullptr && dirty_file != file)
        pass_on_written_bytes(dirty_file);
    file_window* window = window_for(file, count);
    if (window == nullptr)
        return nullptr;
    // Bytes go where the window holds the file or right behind that; else
    // the window moves, so that the writes that follow nearby land in it too.
    int32_t at = window->position - window->start;
    if (at < 0 || at > window->length || at + count > window_size) {
        move_window(file, window);
        at = 0;
    }
    // The written bytes reach the stream in the order they were written (an
    // interrupted run leaves a first part of its writes, which the next run
    // can finish): a write that starts before the end of those waiting
    // passes them on first.
    if (window->dirty_from != window->dirty_to && at < window->dirty_to)
        pass_on_written_bytes(file);
    if (window->dirty_from == window->dirty_to)
        window->dirty_from = at;
    window->dirty_to = at + count;
    if (at + count > window->length)
        window->length = at + count;
    window->position += count;
    dirty_file = file;
    return window->bytes + at;
}

bool window_seek(file_info* file, int32_t offset, int origin)
{
    file_window* window = active_window(file);
    if (window != nullptr && origin != SEEK_END) {
        int32_t base = origin == SEEK_CUR ? window->position : 0;
        if (offset <= 0 || base <= INT32_MAX - offset) {
            if (base + offset < 0) {
                // What the library reports for a position before the start.
                errno = EINVAL;
                file_error(file, could_not_seek);
            }
            window->position = base + offset;
            window->at_end = false;
            return true;
        }
    }
    window_put_back(file);
    return false;
}

bool window_state(const file_info* file, int32_t* position, bool* at_end)
{
    const file_window* window = active_window(file);
    if (window == nullptr)
        return false;
    *position = window->position;
    *at_end = window->at_end;
    return true;
}

// Most transfers are a record header or the data of a small record: the
// static 32-bit Linux C library copies with a string instruction whose
// start-up costs more than moving such a count by words, so counts under 64
// move in fixed-size pieces that the compiler turns into plain moves.
void copy_window_bytes(void* to, const void* from, int32_t count)
{
    if (count >= 64) {
        memcpy(to, from, static_cast<size_t>(count));
        return;
    }
    unsigned char* out = static_cast<unsigned char*>(to);
    const unsigned char* in = static_cast<const unsigned char*>(from);
    if (count & 32) {
        memcpy(out, in, 16);
        memcpy(out + 16, in + 16, 16);
        out += 32;
        in += 32;
    }
    if (count & 16) {
        memcpy(out, in, 16);
        out += 16;
        in += 16;
    }
    if (count & 8) {
        memcpy(out, in, 8);
        out += 8;
        in += 8;
    }
    if (count & 4) {
        memcpy(out, in, 4);
        out += 4;
        in += 4;
    }
    if (count & 2) {
        memcpy(out, in, 2);
        out += 2;
        in += 2;
    }
    if (count & 1)
        *out = *in;
}
