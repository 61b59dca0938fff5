// The runtime's own view of itself: the stream object, references to memory in
// any segment, and the portable functions behind the standard names. This part
// builds on the host too (for the unit tests), so nothing here may carry a
// standard library name at global scope.
#ifndef DOS_RT_H
#define DOS_RT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

namespace rt {

// Memory in some segment. On DOS a near pointer is the program's segment with
// the pointer as offset; a data block is its own segment with offset 0.
struct mem_ref {
    uint16_t segment;
    uintptr_t offset;
};

inline mem_ref advance(mem_ref at, size_t count)
{
    at.offset += count;
    return at;
}

// The program's own segment (set by the start-up code on DOS).
extern uint16_t near_segment;
inline mem_ref near_ref(const void* p)
{
    return mem_ref{near_segment, reinterpret_cast<uintptr_t>(p)};
}

static const int end_of_input = -1; // EOF
// A stream's buffer: standard input and error and a file opened while memory
// is short have the small one. A DOS transfer costs DOSBox about half a
// millisecond beyond its instructions, whatever its size, so a file's larger
// buffer costs far less time per byte; standard output, which a patch run
// fills with a line for every record, has a buffer of its own size.
static const uint16_t stream_buffer_size = 512;
static const uint16_t output_buffer_size = 4096;
static const uint16_t file_buffer_size = 16384;
// A file gets the larger buffer when the heap has room for it; when an
// allocation would fail, a stream gives the larger buffer back and goes on
// with the small one, so that memory holds as much as with small buffers.

enum stream_flag : uint8_t {
    can_read = 1,
    can_write = 2,
    text_mode = 4,
    unbuffered = 8,   // flushed at the end of every call (standard error)
    progress_shown = 16, // a progress line stands on the console (show_progress)
    at_eof = 32,
    has_error = 64,
    owned = 128,      // allocated by open_stream, freed by close_stream
};

}

// A buffered stream over a DOS handle; FILE on DOS. The buffer is a window
// of the file: bytes [base, base+length), the stream at base+cursor. Bytes
// written go into the window and are marked dirty, [dirty_from, dirty_to) of
// it, until a flush writes them (a seek, a read past the window, fflush,
// fclose); the window stays valid across that, so a seek that stays inside
// it makes no DOS call and a write inside it costs no read. dos_at is where
// the DOS file pointer stands, so that DOS is told to seek only when it must.
struct dos_stream {
    dos_stream* next;       // the list of open streams, flushed at exit
    uint16_t handle;
    uint8_t flags;
    uint16_t length;
    uint16_t cursor;
    uint16_t dirty_from;
    uint16_t dirty_to;      // 0: nothing to write
    int32_t base;
    int32_t dos_at;
    unsigned char* buffer;
    uint16_t size;          // of the buffer
};

extern "C" {
extern int rt_errno;
extern dos_stream* rt_stdin;
extern dos_stream* rt_stdout;
extern dos_stream* rt_stderr;
}

namespace rt {

// DOS error codes that the runtime itself reports; errno holds DOS codes.
enum error_code : int {
    error_file_not_found = 2,
    error_path_not_found = 3,
    error_access_denied = 5,
    error_invalid_handle = 6,
    error_no_memory = 8,
    error_invalid_access = 12,
    error_no_more_files = 18,
    error_seek = 25,
    error_disk_full = 39,
    error_invalid_parameter = 87,
};
const char* error_text(int code);

// A copy with string instructions. Besides being short, a repeated one costs
// DOSBox one step for each element it handles: a copy in double words costs
// a quarter of one in bytes, and either far less than a loop of moves. Used
// inline where the streams and printf copy a few bytes at a time; memcpy
// (copy_memory) is one call, so that the programs stay small.
inline void copy_inline(void* to, const void* from, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    // A few bytes go fastest in one run of bytes.
    size_t n = count < 16 ? count : count >> 2;
    if (count >= 16) {
        asm volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
        n = count & 3;
    }
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
}

// string.h, ctype.h and atoi
__attribute__((noinline)) void* copy_memory(void* to, const void* from, size_t count);
void* move_memory(void* to, const void* from, size_t count);
void* fill_memory(void* to, int value, size_t count);
int compare_memory(const void* a, const void* b, size_t count);
// memchr
const unsigned char* find_byte(const void* s, int c, size_t count);
size_t string_length(const char* s);
char* copy_string(char* to, const char* from);
char* copy_string_n(char* to, const char* from, size_t count);
int compare_strings(const char* a, const char* b);
char* find_char(const char* s, int c);
size_t span_without(const char* s, const char* reject);
int to_upper(int c);
bool is_digit(int c);
bool is_space(int c);
int parse_int(const char* s); // atoi

// The heap: first fit over one arena, neighbours merged when freed.
void heap_init(void* start, size_t size);
void* heap_alloc(size_t size);
void heap_free(void* p);
// heap_alloc without taking memory back from the streams first.
void* heap_try_alloc(size_t size);
// Keeps the first size bytes of an allocation and frees the rest.
void heap_shrink(void* p, size_t size);

// printf: the formats %d %i %u %x %X %c %s %p %% with the flags - 0 + space #,
// a width and a precision (either may be *), and the length letters h l z t,
// which change nothing where int, long and pointers are all 32 bits.
struct format_sink {
    void (*put)(format_sink* sink, const char* text, size_t count);
};
int format(format_sink* sink, const char* fmt, va_list args);

// stdio: the streams over the DOS calls. A mode is "r" or "w", either with
// "+", "b" or "t", and "x" after a "w" creates the file only where nothing
// stands (errno 80). Only a file opens: on a character device's name the
// open fails with access denied, before a byte is read or written.
// deny_writes: no other open for writing while the stream is open, where
// SHARE is loaded.
dos_stream* open_stream(const char* path, const char* mode, bool deny_writes = false);
dos_stream* reopen_stream(const char* path, const char* mode, dos_stream* s);
int close_stream(dos_stream* s);
void init_stream(dos_stream* s, uint16_t handle, uint8_t flags, unsigned char* buffer,
                 uint16_t size);
int flush_stream(dos_stream* s);
void flush_all_streams();
// Empties the list of open streams without closing any: for a fresh start
// of the unit tests' fake DOS.
void forget_streams();
// Moves one stream with the larger buffer to the small one (its bytes
// written and its window emptied) and gives the rest to the heap; false
// when no stream has one.
bool shrink_a_stream_buffer();
size_t read_stream(dos_stream* s, mem_ref to, size_t count);
size_t write_stream(dos_stream* s, mem_ref from, size_t count);
int seek_stream(dos_stream* s, int32_t offset, int origin);
int32_t tell_stream(const dos_stream* s);
// fread and fwrite: whole items only count; a text stream goes through
// get_char and write_text, a binary one moves its bytes in one transfer.
size_t read_items(dos_stream* s, void* buffer, size_t size, size_t count);
const unsigned char* peek_items(dos_stream* s, size_t count); // dos_peek_stream
size_t write_items(dos_stream* s, const void* buffer, size_t size, size_t count);
void clear_indicators(dos_stream* s);                   // clearerr
int get_char(dos_stream* s);
// Text-aware writes: "\n" becomes CR LF on a text stream.
size_t write_text(dos_stream* s, const char* text, size_t count);
// fwrite of a line whose only newline is its last character (dos_put_line).
void put_line(dos_stream* s, const char* line, size_t length);
int format_stream(dos_stream* s, const char* fmt, va_list args);
void end_call(dos_stream* s);
void print_error(const char* prefix); // perror

// Whether the stream's handle is the console: a character device (bit 7 of
// its device word, int 21h function 4400h) that is the console's input (bit
// 0) for a stream that reads, its output (bit 1) for one that writes. A
// file's word holds its drive in the low bits; NUL, PRN, AUX and the serial
// ports are devices without those bits.
bool is_console(const dos_stream* s);
// The most characters of a progress line's text.
static const uint16_t progress_room = 16;
// Where the stream writes to the console (is_console): what the stream holds
// goes out, then a CR and the text (at most progress_room characters), at
// once, and the stream's next text erases it first, as erase_progress does.
// Elsewhere nothing is written. Whether it was.
bool show_progress(dos_stream* s, const char* text, uint16_t count);
// A CR, progress_room blanks over the progress line and a CR, behind what
// the stream holds, where one stands.
void erase_progress(dos_stream* s);

// Splits a command tail in place into at most max words, stored in words
// and followed by a null; returns their number. Blanks and tabs separate
// words, double quotes keep blanks inside one and are dropped, and a CR
// ends the tail.
int split_arguments(char* line, char** words, int max);

// DOS paths: "/" becomes "\"; false (errno set) when it does not fit.
static const size_t dos_path_size = 128;
bool to_dos_path(char* to, const char* from);
// The find pattern for every entry of a directory: "DIR\*.*".
bool directory_pattern(char* to, const char* directory);

}

#endif
