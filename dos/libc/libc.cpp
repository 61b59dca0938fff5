// The C library's standard names on DOS, and the runtime's own of dos_disk.h:
// each is a thin call into the portable part of the library, where the
// behaviour lives and is tested on the host.
// Only the names that the programs call are here, and strerror, which shows
// SMOKE.COM the texts that perror prints.
#include <ctype.h>
#include <dirent.h>
#include <dos_disk.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "../calls/dos_calls.h"
#include "disk.h"
#include "files.h"
#include "rt.h"

// string.h. The compiler emits calls to memcpy, memmove, memset and memcmp
// by itself, so these four must exist whatever the programs call.
void* memcpy(void* to, const void* from, size_t count) { return rt::copy_memory(to, from, count); }
void* memmove(void* to, const void* from, size_t count) { return rt::move_memory(to, from, count); }
void* memset(void* to, int value, size_t count) { return rt::fill_memory(to, value, count); }
int memcmp(const void* a, const void* b, size_t count) { return rt::compare_memory(a, b, count); }
size_t strlen(const char* s) { return rt::string_length(s); }
char* strncpy(char* to, const char* from, size_t count) { return rt::copy_string_n(to, from, count); }
int strcmp(const char* a, const char* b) { return rt::compare_strings(a, b); }
char* strchr(const char* s, int c) { return rt::find_char(s, c); }
size_t strcspn(const char* s, const char* reject) { return rt::span_without(s, reject); }
// The cast only satisfies the standard signature: the text comes back from error_text as const, so
// callers must not write to it.
char* strerror(int code) { return const_cast<char*>(rt::error_text(code)); }

// ctype.h
int toupper(int c) { return rt::to_upper(c); }

// stdlib.h (exit is in start.cpp)
void* malloc(size_t size) { return rt::heap_alloc(size); }
void free(void* p) { rt::heap_free(p); }
int atoi(const char* text) { return rt::parse_int(text); }

// stdio.h: files
FILE* fopen(const char* path, const char* mode) { return rt::open_stream(path, mode); }
FILE* freopen(const char* path, const char* mode, FILE* stream)
{
    return rt::reopen_stream(path, mode, stream);
}
int fclose(FILE* stream) { return rt::close_stream(stream); }
int fflush(FILE* stream)
{
    // A null stream means every open stream. flush_all_streams returns nothing, so this form
    // answers 0 even when a write failed; a caller that needs the outcome must flush the stream by
    // itself.
    if (stream == nullptr) {
        rt::flush_all_streams();
        return 0;
    }
    return rt::flush_stream(stream);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    return rt::read_items(stream, buffer, size, count);
}
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream)
{
    // Text still buffered for standard output goes out first, so that on a shared console the
    // error text appears behind what was printed before it.
    if (stream == stderr)
        rt::flush_stream(stdout);
    size_t done = rt::write_items(stream, buffer, size, count);
    rt::end_call(stream);
    return done;
}

int fseek(FILE* stream, long offset, int origin) { return rt::seek_stream(stream, offset, origin); }
long ftell(FILE* stream) { return rt::tell_stream(stream); }
// The indicators are cleared after the seek, so an error flag the seek might set does not survive.
// The seek's result is dropped, as rewind returns nothing.
void rewind(FILE* stream)
{
    rt::seek_stream(stream, 0, SEEK_SET);
    rt::clear_indicators(stream);
}
// The comparison turns the flag's bit into 0 or 1: at_eof is 32, but the caller gets 1.
int feof(FILE* stream) { return (stream->flags & rt::at_eof) != 0; }
int ferror(FILE* stream) { return (stream->flags & rt::has_error) != 0; }

// stdio.h: characters
int fgetc(FILE* stream) { return rt::get_char(stream); }
int getchar(void) { return rt::get_char(stdin); }

// stdio.h: formatted output
namespace {

// The common path of printf, vprintf and fprintf. It leaves args open: whoever called va_start
// must call va_end, which for vprintf is the program itself.
int print(FILE* stream, const char* format, va_list args)
{
    if (stream == stderr)
        rt::flush_stream(stdout);
    int result = rt::format_stream(stream, format, args);
    rt::end_call(stream);
    return result;
}

}

int printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = print(stdout, format, args);
    va_end(args);
    return result;
}
int vprintf(const char* format, va_list args)
{
    return print(stdout, format, args);
}
int fprintf(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = print(stream, format, args);
    va_end(args);
    return result;
}
void perror(const char* prefix)
{
    rt::flush_stream(stdout);
    rt::print_error(prefix);
    rt::end_call(stderr);
}

// stdio.h: the file system
int rename(const char* from, const char* to) { return rt::rename_entry(from, to); }
int remove(const char* path) { return rt::remove_entry(path); }

// sys/stat.h: only the size and the kind of entry are known. A size of
// 2 GiB or more is negative.
int stat(const char* path, struct stat* status)
{
    // Both are filled only when stat_path succeeds, so status is left untouched on failure.
    int32_t size;
    uint8_t attributes;
    if (rt::stat_path(path, &size, &attributes) != 0)
        return -1;
    status->st_size = size;
    // The device test comes first, so a device is never reported as a file or directory. The mode
    // holds the kind alone, without permission bits.
    status->st_mode = attributes & dos::attribute_device      ? S_IFCHR
                      : attributes & dos::attribute_directory ? S_IFDIR
                                                              : S_IFREG;
    return 0;
}

// dirent.h
struct dos_dir {
    // The search state and the entry handed out share one allocation, so closedir frees both at
    // once.
    rt::directory search;
    struct dirent entry;
};

DIR* opendir(const char* name)
{
    DIR* dir = static_cast<DIR*>(rt::heap_alloc(sizeof(DIR)));
    if (dir == nullptr) {
        // heap_alloc only returns null, so the error code is set here; open_directory sets its
        // own.
        errno = ENOMEM;
        return nullptr;
    }
    if (!rt::open_directory(&dir->search, name)) {
        rt::heap_free(dir);
        return nullptr;
    }
    return dir;
}

// Each call overwrites the same entry, so a caller must copy a name it wants to keep past the next
// readdir or closedir. opendir has already found the first entry; later ones are fetched on
// demand. After the end, further calls return null again.
struct dirent* readdir(DIR* dir)
{
    const char* name = rt::read_directory(&dir->search);
    if (name == nullptr)
        return nullptr;
    rt::copy_string(dir->entry.d_name, name);
    return &dir->entry;
}

int closedir(DIR* dir)
{
    rt::heap_free(dir);
    return 0;
}

// dos_disk.h: the runtime's own calls for the disk.

int dos_cut_stream(FILE* stream, long length)
{
    // The stream keeps its position even when that lies past the new end: at 5000, a cut to 1000
    // leaves it at 5000.
    return rt::cut_stream(stream, static_cast<int32_t>(length));
}

// Without a drive letter in the path the current drive is asked. Free space is the product of the
// two results: 64 sectors of 512 bytes give clusters of 32768 bytes. Both outputs are written only
// on success.
int dos_disk_free(const char* path, unsigned long* free_clusters, unsigned long* cluster_bytes)
{
    uint32_t clusters = 0, bytes = 0;
    if (rt::disk_free(path, &clusters, &bytes) != 0)
        return -1;
    *free_clusters = clusters;
    *cluster_bytes = bytes;
    return 0;
}

int dos_commit_stream(FILE* stream)
{
    return rt::flush_and_commit(stream);
}

// This does not flush the streams: bytes still in their buffers must be flushed first to be
// included.
void dos_commit_disk(void)
{
    dos::reset_disk();
}

// No size is passed for out, so the caller must provide room for the whole name DOS returns.
int dos_true_name(const char* path, char* out)
{
    char dos_path[rt::dos_path_size];
    if (!rt::to_dos_path(dos_path, path))
        return -1;
    int error = dos::true_name(dos_path, out);
    if (error == 0)
        return 0;
    rt_errno = error;
    return -1;
}

const unsigned char* dos_peek_stream(FILE* stream, size_t count)
{
    return rt::peek_items(stream, count);
}

void dos_put_line(FILE* stream, const char* line, size_t length)
{
    if (stream == stderr)
        rt::flush_stream(stdout);
    rt::put_line(stream, line, length);
    rt::end_call(stream);
}

int dos_is_console(FILE* stream)
{
    return rt::is_console(stream);
}

// Returns 0 with nothing written when the stream is not on the console. A text of 20 characters
// shows its first 16.
int dos_show_progress(FILE* stream, const char* text, size_t length)
{
    return rt::show_progress(stream, text, static_cast<uint16_t>(length));
}

void dos_erase_progress(FILE* stream)
{
    rt::erase_progress(stream);
}

FILE* dos_open_stream(const char* path, const char* mode, int deny_writes)
{
    return rt::open_stream(path, mode, deny_writes != 0);
}

// Call it before opening any file, since a file opened earlier may already have taken a closed
// standard handle.
void dos_guard_standard_handles(void)
{
    rt::guard_standard_handles();
}

// Start-up has already asked for 100 handles; this replaces that request.
int dos_set_handle_count(unsigned count)
{
    int error = dos::set_handle_count(static_cast<uint16_t>(count));
    if (error == 0)
        return 0;
    rt_errno = error;
    return -1;
}
