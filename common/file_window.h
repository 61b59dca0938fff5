// The window of an open file: bytes of the file that the file layer keeps at
// hand, so that small reads and writes and the seeks between them need no
// call into the C library. The C library's streams make a system call for
// every seek, and a write on a stream open for update throws its buffer away,
// while the patch walks and the map reset read and write a few bytes at many
// places of one file. The hosted targets keep a window of each open file
// (file_window_posix_win32.cpp); on DOS the runtime's own streams serve seeks
// inside their buffer, and every operation goes to the stream
// (file_window_dos.cpp).
//
// While a window is active, the file's position and end-of-file indicator
// are the window's and the stream's are not used. Written bytes reach the
// stream in the order of the writes across all files: a write to one file
// first passes the bytes still held for another to its stream; they also go
// when the window moves on, is put back or closed, and before the program
// ends through file_error or fatal_error.
#ifndef FILE_WINDOW_H
#define FILE_WINDOW_H

#include <stdint.h>

struct file_info;

// A read of count bytes at the file's position: returns where the bytes
// stand and sets *held to how many of the count are there, fewer only at the
// end of the file, whose indicator is then set (none once it is set). The
// position moves past them. Null when the stream must serve the read.
const unsigned char* window_read(file_info* file, int32_t count, int32_t* held);
// The count bytes (at least 1) at the file's position where the window holds
// them all: the position moves past them, and they stay where they are until
// the next operation on the file. Null, with nothing changed, otherwise.
const unsigned char* window_peek(file_info* file, int32_t count);
// Where count bytes (at least 1) written at the file's position go; the
// position moves past them. Null when the stream must take them.
unsigned char* window_write(file_info* file, int32_t count);
// True when the window served the seek (a place before the start of the file
// ends the program with "Could not seek through file"); false when the stream
// must serve it.
bool window_seek(file_info* file, int32_t offset, int origin);
// The file's position and end-of-file indicator while its window is active;
// false when the stream holds them.
bool window_state(const file_info* file, int32_t* position, bool* at_end);

// Moves count bytes (at least 0) between the place that window_read or
// window_write returned and the caller's buffer, either way; the two never
// overlap.
void copy_window_bytes(void* to, const void* from, int32_t count);

// A stream just opened or reopened on the file. On the hosted targets the
// window is the stream's buffer: the C library's own is turned off, so that
// moving the window is one system call and no second copy.
void window_opened(file_info* file);

// Hands the file back to its stream: the written bytes go to it, and it is
// left at the file's position with the file's end-of-file indicator. Every
// operation that returns null or false above has done so already.
void window_put_back(file_info* file);
// Puts the window back, when the file is open, and frees it.
void window_close(file_info* file);
// Before the program ends on a failure: the written bytes still held reach
// their stream, which the exit then flushes. Failures here stay silent.
void window_save_written_bytes();

#endif
