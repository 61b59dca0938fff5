// Buffered streams (stdio.h) over the DOS handle calls. See dos_stream in rt.h
// for the buffer window and its dirty bytes.
#include "../calls/dos_calls.h"
#include "rt.h"

extern "C" {
dos_stream* rt_stdin;
dos_stream* rt_stdout;
dos_stream* rt_stderr;
}

namespace rt {

uint16_t near_segment;

namespace {

dos_stream* open_streams;

size_t smaller(size_t a, size_t b) { return a < b ? a : b; }

void fail(dos_stream* s, int code)
{
    s->flags |= has_error;
    rt_errno = code;
}

void unlink_stream(dos_stream* s)
{
    for (dos_stream** at = &open_streams; *at != nullptr; at = &(*at)->next) {
        if (*at == s) {
            *at = s->next;
            return;
        }
    }
}

// Empties the window at the stream's position, after writing what is dirty.
bool restart_window(dos_stream* s)
{
    bool flushed = flush_stream(s) == 0;
    s->base += s->cursor;
    s->length = 0;
    s->cursor = 0;
    return flushed;
}

// The count bytes at the cursor are written: the cursor moves past them,
// and they join what the window holds dirty, with the bytes between.
inline __attribute__((always_inline)) void note_written(dos_stream* s, size_t count)
{
    if (s->dirty_to == 0 || s->cursor < s->dirty_from)
        s->dirty_from = s->cursor;
    s->cursor = static_cast<uint16_t>(s->cursor + count);
    if (s->cursor > s->dirty_to)
        s->dirty_to = s->cursor;
    if (s->cursor > s->length)
        s->length = s->cursor;
}

// Puts the DOS file pointer at position, unless it stands there already.
bool place_dos_pointer(dos_stream* s, int32_t position)
{
    if (s->dos_at == position)
        return true;
    int32_t at;
    int error = dos::seek_file(s->handle, position, 0, &at);
    if (error != 0) {
        fail(s, error);
        return false;
    }
    s->dos_at = position;
    return true;
}

void reset_window(dos_stream* s)
{
    s->length = 0;
    s->cursor = 0;
    s->dirty_from = 0;
    s->dirty_to = 0;
    s->base = 0;
    s->dos_at = 0;
}

// Parses a mode (see open_stream in rt.h) and opens the file. A device's name
// opens the device, through a create as well, which writes nothing to it:
// the handle is closed again before any transfer.
__attribute__((cold)) bool open_handle(const char* path, const char* mode, bool deny_writes,
                                       uint16_t* handle, uint8_t* flags)
{
    char kind = mode[0];
    bool update = false;
    bool binary = false;
    bool only_new = false;
    for (const char* m = mode + 1; *m != '\0'; ++m) {
        if (*m == '+')
            update = true;
        else if (*m == 'b')
            binary = true;
        else if (*m == 'x')
            only_new = true;
        else if (*m != 't')
            kind = '?';
    }
    if (kind != 'r' && kind != 'w') {
        rt_errno = error_invalid_parameter;
        return false;
    }
    char dos_path[dos_path_size];
    if (!to_dos_path(dos_path, path))
        return false;
    uint8_t access = static_cast<uint8_t>((update ? dos::access_read_write : dos::access_read) |
                                          (deny_writes ? dos::deny_write : 0));
    int error = kind == 'r' ? dos::open_file(dos_path, access, handle)
                            : dos::create_file(dos_path, only_new, handle);
    if (error == 0) {
        uint16_t info;
        error = dos::device_info(*handle, &info);
        if (error == 0 && (info & dos::device_is_character))
            error = error_access_denied;
        if (error != 0)
            dos::close_file(*handle);
    }
    if (error != 0) {
        rt_errno = error;
        return false;
    }
    *flags = static_cast<uint8_t>((kind == 'r' ? can_read : can_write) |
                                  (update ? can_read | can_write : 0) |
                                  (binary ? 0 : text_mode));
    return true;
}

}

__attribute__((cold)) void init_stream(dos_stream* s, uint16_t handle, uint8_t flags, unsigned char* buffer,
                 uint16_t size)
{
    s->handle = handle;
    s->flags = flags;
    reset_window(s);
    s->buffer = buffer;
    s->size = size;
    s->next = open_streams;
    open_streams = s;
}

__attribute__((cold)) dos_stream* open_stream(const char* path, const char* mode, bool deny_writes)
{
    uint16_t handle;
    uint8_t flags;
    if (!open_handle(path, mode, deny_writes, &handle, &flags))
        return nullptr;
    uint16_t size = file_buffer_size;
    void* memory = heap_try_alloc(sizeof(dos_stream) + size);
    if (memory == nullptr) {
        size = stream_buffer_size;
        memory = heap_alloc(sizeof(dos_stream) + size);
    }
    if (memory == nullptr) {
        dos::close_file(handle);
        rt_errno = error_no_memory;
        return nullptr;
    }
    dos_stream* s = static_cast<dos_stream*>(memory);
    init_stream(s, handle, flags | owned, static_cast<unsigned char*>(memory) + sizeof(dos_stream),
                size);
    return s;
}

// The old file is closed whatever happens, errors ignored; when the new one
// cannot be opened the stream is gone, as after fclose.
__attribute__((cold)) dos_stream* reopen_stream(const char* path, const char* mode, dos_stream* s)
{
    flush_stream(s);
    dos::close_file(s->handle);
    uint16_t handle;
    uint8_t flags;
    if (path == nullptr || !open_handle(path, mode, false, &handle, &flags)) {
        if (path == nullptr)
            rt_errno = error_invalid_parameter;
        unlink_stream(s);
        if (s->flags & owned)
            heap_free(s);
        return nullptr;
    }
    s->handle = handle;
    s->flags = static_cast<uint8_t>(flags | (s->flags & (owned | unbuffered)));
    reset_window(s);
    return s;
}

__attribute__((cold)) int close_stream(dos_stream* s)
{
    int result = flush_stream(s) == 0 ? 0 : end_of_input;
    int error = dos::close_file(s->handle);
    if (error != 0) {
        rt_errno = error;
        result = end_of_input;
    }
    unlink_stream(s);
    if (s->flags & owned)
        heap_free(s);
    return result;
}

int flush_stream(dos_stream* s)
{
    if (s->dirty_to == 0)
        return 0;
    uint16_t from = s->dirty_from;
    uint16_t pending = static_cast<uint16_t>(s->dirty_to - from);
    s->dirty_from = 0;
    s->dirty_to = 0;
    if (!place_dos_pointer(s, s->base + from))
        return end_of_input;
    uint16_t done = 0;
    int error = dos::write_file(s->handle, near_ref(s->buffer + from), pending, &done);
    s->dos_at += done;
    if (error != 0 || done < pending) {
        // A short write with no error is how DOS reports a full disk.
        fail(s, error != 0 ? error : static_cast<int>(error_disk_full));
        return end_of_input;
    }
    return 0;
}

__attribute__((cold)) void flush_all_streams()
{
    for (dos_stream* s = open_streams; s != nullptr; s = s->next)
        flush_stream(s);
}

void forget_streams()
{
    open_streams = nullptr;
}

__attribute__((cold)) bool shrink_a_stream_buffer()
{
    for (dos_stream* s = open_streams; s != nullptr; s = s->next) {
        if ((s->flags & owned) && s->size > stream_buffer_size) {
            restart_window(s);
            s->size = stream_buffer_size;
            heap_shrink(s, sizeof(dos_stream) + stream_buffer_size);
            return true;
        }
    }
    return false;
}

namespace {

// The common cases of read_stream and seek_stream are short and inlined
// into their callers; the rest of each is out of line, so that the common
// case costs its caller no stack frame. What runs once per file or window
// (cold) is built for size.
__attribute__((noinline, cold)) size_t read_stream_on(dos_stream* s, mem_ref to, size_t count)
{
    if (!(s->flags & can_read)) {
        fail(s, error_access_denied);
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        size_t available = static_cast<size_t>(s->length - s->cursor);
        if (available > 0) {
            uint16_t now = static_cast<uint16_t>(smaller(available, count - done));
            if (to.segment == near_segment)
                copy_inline(reinterpret_cast<unsigned char*>(to.offset) + done,
                            s->buffer + s->cursor, now);
            else
                dos::store(advance(to, done), s->buffer + s->cursor, now);
            s->cursor = static_cast<uint16_t>(s->cursor + now);
            done += now;
            continue;
        }
        if (!restart_window(s) || !place_dos_pointer(s, s->base))
            break;
        // The player sees a prompt before the program waits for the answer.
        if (s == rt_stdin && rt_stdout != nullptr)
            flush_stream(rt_stdout);
        // What fills a whole buffer or more goes straight to its place.
        size_t wanted = count - done;
        bool direct = wanted >= s->size;
        uint16_t ask = direct ? static_cast<uint16_t>(smaller(wanted, 0xFFFF)) : s->size;
        uint16_t got = 0;
        int error = dos::read_file(s->handle, direct ? advance(to, done) : near_ref(s->buffer),
                                   ask, &got);
        if (error != 0) {
            fail(s, error);
            break;
        }
        s->dos_at += got;
        if (got == 0) {
            s->flags |= at_eof;
            break;
        }
        if (direct) {
            s->base += got;
            done += got;
        } else {
            s->length = got;
        }
    }
    return done;
}

}

size_t read_stream(dos_stream* s, mem_ref to, size_t count)
{
    // Bytes that the window holds (a stream that cannot read holds none).
    if (count <= static_cast<size_t>(s->length - s->cursor) && (s->flags & can_read)) {
        if (to.segment == near_segment)
            copy_inline(reinterpret_cast<unsigned char*>(to.offset), s->buffer + s->cursor, count);
        else
            dos::store(to, s->buffer + s->cursor, static_cast<uint16_t>(count));
        s->cursor = static_cast<uint16_t>(s->cursor + count);
        return count;
    }
    return read_stream_on(s, to, count);
}

size_t write_stream(dos_stream* s, mem_ref from, size_t count)
{
    if (!(s->flags & can_write)) {
        fail(s, error_access_denied);
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        size_t left = count - done;
        size_t room = static_cast<size_t>(s->size - s->cursor);
        if (room == 0 || (left > room && s->cursor > 0)) {
            if (!restart_window(s))
                break;
            continue;
        }
        if (left >= stream_buffer_size) {
            // A large write goes straight out, from an empty window: what is
            // dirty is written first, and the window's bytes, which the
            // write may replace, are dropped.
            if (s->length != 0 && !restart_window(s))
                break;
            if (!place_dos_pointer(s, s->base))
                break;
            uint16_t ask = static_cast<uint16_t>(smaller(left, 0xFFFF));
            uint16_t wrote = 0;
            int error = dos::write_file(s->handle, advance(from, done), ask, &wrote);
            s->dos_at += wrote;
            s->base += wrote;
            done += wrote;
            if (error != 0 || wrote < ask) {
                fail(s, error != 0 ? error : static_cast<int>(error_disk_full));
                break;
            }
            continue;
        }
        uint16_t now = static_cast<uint16_t>(smaller(room, left));
        if (from.segment == near_segment)
            copy_inline(s->buffer + s->cursor,
                        reinterpret_cast<const unsigned char*>(from.offset) + done, now);
        else
            dos::load(s->buffer + s->cursor, advance(from, done), now);
        note_written(s, now);
        done += now;
    }
    return done;
}

// A seek to a place inside the window only moves the cursor: dirty bytes
// stay until the window moves on, so that writes near each other share one
// DOS call, and the bytes between them are the file's own (the window holds
// the file's bytes from base to base+length). A seek anywhere else writes
// what is dirty first.
namespace {

__attribute__((noinline, cold)) int seek_stream_on(dos_stream* s, int32_t offset, int origin)
{
    if (flush_stream(s) != 0)
        return -1;
    int64_t target;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        target = static_cast<int64_t>(tell_stream(s)) + offset;
    } else if (origin == 2) {
        int32_t size;
        int error = dos::seek_file(s->handle, 0, 2, &size);
        if (error != 0) {
            rt_errno = error;
            return -1;
        }
        s->dos_at = size;
        target = static_cast<int64_t>(size) + offset;
    } else {
        rt_errno = error_invalid_parameter;
        return -1;
    }
    if (target < 0 || target > INT32_MAX) {
        rt_errno = error_seek;
        return -1;
    }
    int32_t position = static_cast<int32_t>(target);
    if (position >= s->base && position - s->base <= s->length) {
        s->cursor = static_cast<uint16_t>(position - s->base);
    } else {
        s->base = position;
        s->length = 0;
        s->cursor = 0;
    }
    s->flags &= ~at_eof;
    return 0;
}

}

int seek_stream(dos_stream* s, int32_t offset, int origin)
{
    // The common case first: a place inside the window, from the start or
    // from here (the patch walks seek to each record and to its data).
    if (origin == 0 || origin == 1) {
        int32_t from_base = origin == 0 ? offset - s->base : offset + s->cursor;
        if (from_base >= 0 && from_base <= s->length) {
            s->cursor = static_cast<uint16_t>(from_base);
            s->flags &= ~at_eof;
            return 0;
        }
    }
    return seek_stream_on(s, offset, origin);
}

int32_t tell_stream(const dos_stream* s)
{
    return s->base + s->cursor;
}

int get_char(dos_stream* s)
{
    if (s->cursor < s->length && !(s->flags & text_mode))
        return s->buffer[s->cursor++];
    unsigned char c = 0;
    if (read_stream(s, near_ref(&c), 1) != 1)
        return end_of_input;
    if (s->flags & text_mode) {
        // Ctrl-Z ends text input; it stays unread, so it keeps ending it.
        if (c == 0x1A) {
            s->cursor--;
            s->flags |= at_eof;
            return end_of_input;
        }
        if (c == '\r') {
            unsigned char next = 0;
            if (read_stream(s, near_ref(&next), 1) == 1) {
                if (next == '\n')
                    return '\n';
                s->cursor--;
            }
        }
    }
    return c;
}

// The console's output goes through here: the text is copied in runs up to
// the next newline, each with one copy, and a newline becomes CR LF.
size_t write_text(dos_stream* s, const char* text, size_t count)
{
    if (s->flags & progress_shown)
        erase_progress(s);
    if (!(s->flags & text_mode))
        return write_stream(s, near_ref(text), count);
    if (!(s->flags & can_write)) {
        fail(s, error_access_denied);
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        // Room for a CR LF pair, at the end of what is dirty.
        if (s->cursor + 2 > s->size ||
            (s->dirty_to != 0 && s->cursor != s->dirty_to)) {
            if (!restart_window(s))
                break;
        }
        if (s->dirty_to == 0)
            s->dirty_from = s->cursor;
        unsigned char* out = s->buffer + s->cursor;
        unsigned char* last = s->buffer + s->size - 1;
        while (done < count && out < last) {
            size_t room = static_cast<size_t>(last - out);
            size_t left = count - done;
            size_t run = left < room ? left : room;
            const unsigned char* newline = find_byte(text + done, '\n', run);
            size_t plain = newline != nullptr
                               ? static_cast<size_t>(newline - reinterpret_cast<const unsigned char*>(text)) - done
                               : run;
            copy_inline(out, text + done, plain);
            out += plain;
            done += plain;
            if (newline == nullptr)
                break;
            *out++ = '\r';
            *out++ = '\n';
            ++done;
        }
        s->cursor = static_cast<uint16_t>(out - s->buffer);
        s->dirty_to = s->cursor;
        if (s->cursor > s->length)
            s->length = s->cursor;
    }
    return done;
}

void put_line(dos_stream* s, const char* line, size_t length)
{
    // Behind what the window holds written, with room for CR LF: the line's
    // characters in one copy and the pair after them, with no search for the
    // newline, which the caller has put last and nowhere else. A full window
    // is written out first, as write_text would, and a progress line on the
    // console is erased there: the test of the flags costs the common case
    // nothing.
    bool text = (s->flags & (text_mode | can_write | progress_shown)) == (text_mode | can_write);
    bool behind = s->dirty_to == 0 || s->cursor == s->dirty_to;
    if (text && behind && length != 0 && length + 1 <= s->size) {
        if (length + 1 > static_cast<size_t>(s->size - s->cursor) && !restart_window(s))
            return;
        unsigned char* out = s->buffer + s->cursor;
        copy_inline(out, line, length - 1);
        out[length - 1] = '\r';
        out[length] = '\n';
        // Behind what is dirty, the line only makes it longer.
        if (s->dirty_to == 0)
            s->dirty_from = s->cursor;
        s->cursor = static_cast<uint16_t>(s->cursor + length + 1);
        s->dirty_to = s->cursor;
        if (s->cursor > s->length)
            s->length = s->cursor;
        return;
    }
    write_items(s, line, 1, length);
}

namespace {

struct stream_sink : format_sink {
    dos_stream* stream;
};

void put_in_stream(format_sink* sink, const char* text, size_t count)
{
    write_text(static_cast<stream_sink*>(sink)->stream, text, count);
}

}

int format_stream(dos_stream* s, const char* fmt, va_list args)
{
    stream_sink sink;
    sink.put = put_in_stream;
    sink.stream = s;
    int total = format(&sink, fmt, args);
    return (s->flags & has_error) ? -1 : total;
}

void end_call(dos_stream* s)
{
    if (s->flags & unbuffered)
        flush_stream(s);
}

namespace {

// read_items past its common case, kept out of line so that the common case
// inlined into a caller costs it no stack frame.
__attribute__((noinline, cold)) size_t read_items_on(dos_stream* s, void* buffer, size_t size,
                                                size_t total)
{
    size_t done = 0;
    if (s->flags & text_mode) {
        unsigned char* p = static_cast<unsigned char*>(buffer);
        for (; done < total; ++done) {
            int c = get_char(s);
            if (c == end_of_input)
                break;
            p[done] = static_cast<unsigned char>(c);
        }
    } else {
        done = read_stream(s, near_ref(buffer), total);
    }
    return done / size;
}

}

size_t read_items(dos_stream* s, void* buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0 || count > static_cast<size_t>(-1) / size)
        return 0;
    size_t total = size * count;
    // The common case first: binary bytes that the buffer already holds.
    if (!(s->flags & text_mode) && total <= static_cast<size_t>(s->length - s->cursor)) {
        copy_inline(buffer, s->buffer + s->cursor, total);
        s->cursor = static_cast<uint16_t>(s->cursor + total);
        return count;
    }
    return read_items_on(s, buffer, size, total);
}

// read_items' common case without its copy.
const unsigned char* peek_items(dos_stream* s, size_t count)
{
    if ((s->flags & text_mode) || count > static_cast<size_t>(s->length - s->cursor))
        return nullptr;
    const unsigned char* bytes = s->buffer + s->cursor;
    s->cursor = static_cast<uint16_t>(s->cursor + count);
    return bytes;
}

size_t write_items(dos_stream* s, const void* buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0 || count > static_cast<size_t>(-1) / size)
        return 0;
    size_t total = size * count;
    // The common case first: a few binary bytes that go into the window where
    // it stands, as write_stream would put them (the patch walks write every
    // record's bytes so).
    if ((s->flags & (text_mode | can_write)) == can_write && total < stream_buffer_size &&
        total <= static_cast<size_t>(s->size - s->cursor)) {
        copy_inline(s->buffer + s->cursor, buffer, total);
        note_written(s, total);
        return count;
    }
    return write_text(s, static_cast<const char*>(buffer), total) / size;
}

void clear_indicators(dos_stream* s)
{
    s->flags &= static_cast<uint8_t>(~(at_eof | has_error));
}

}
