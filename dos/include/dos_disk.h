/* Calls of the kit's DOS runtime that the C library has no name for. */
#ifndef DOS_DISK_H
#define DOS_DISK_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cuts the stream's file to length bytes where it lies: what the stream
   holds written goes out first, then DOS writes zero bytes at length. The
   stream keeps its position. 0, or -1 with errno. */
int dos_cut_stream(FILE* stream, long length);

/* The free clusters of the drive that holds path ("C:..." names the drive,
   any other path the current one) and the bytes of one cluster.
   0, or -1 with errno. */
int dos_disk_free(const char* path, unsigned long* free_clusters, unsigned long* cluster_bytes);

/* Puts the stream's file on the disk: what the stream holds written goes out
   first, then DOS writes the file's buffers and its directory entry (int 21h
   function 68h, DOS 3.30 and later; an older DOS refuses it). 0, or -1 with
   errno. */
int dos_commit_stream(FILE* stream);

/* Has DOS write every buffer it holds to the disk (function 0Dh): what a
   rename, creation or deletion changed in a folder. It cannot fail. */
void dos_commit_disk(void);

/* The next count bytes of a binary stream where its buffer already holds
   them, as a read of them would return them, the stream moved past them; a
   null pointer, the stream unchanged, where it does not. The bytes stay
   there until the next call on the stream. */
const unsigned char* dos_peek_stream(FILE* stream, size_t count);

/* fwrite of a line of length characters whose last is its newline and the
   only one: the text stream needs no search for newlines to turn into
   CR LF. */
void dos_put_line(FILE* stream, const char* line, size_t length);

/* Whether the stream's handle is the console: a character device whose
   device word (int 21h function 4400h) has the console-input bit, for a
   stream that reads, or the console-output bit, for one that writes. A
   file, NUL, PRN, AUX and the serial ports are not. */
int dos_is_console(FILE* stream);

/* A progress line: where the stream writes to the console, what
   the stream holds goes out, then a CR and the text (at most 16
   characters), at once; the stream's next text erases it first (a CR, 16
   blanks, a CR), as dos_erase_progress does. Elsewhere nothing is
   written. Nonzero where it was. */
int dos_show_progress(FILE* stream, const char* text, size_t length);
void dos_erase_progress(FILE* stream);

/* Lets this process hold count files open at once (int 21h function 67h,
   DOS 3.3 and later); a process has 20 handles, five of them the standard
   streams, unless it asks. For a program that needs more: 0, or -1 with
   errno. */
int dos_set_handle_count(unsigned count);

/* fopen for files only: a character device's name fails with errno 5
   (access denied) before anything is read or written. mode may end in "x"
   ("wbx"): the file is made only where nothing stands, else errno 80 (file
   exists). deny_writes: no other open for writing succeeds while the stream
   is open, where SHARE is loaded (int 21h function 3Dh, sharing mode deny
   write); without SHARE, DOS ignores it. */
FILE* dos_open_stream(const char* path, const char* mode, int deny_writes);

/* Opens NUL on each of the handles 0, 1 and 2 that is closed (int 21h
   function 4400h answers "invalid handle"), so that no file opened later
   takes its place. */
void dos_guard_standard_handles(void);

/* The name under which DOS finds or makes path (int 21h function 60h,
   DOS 3 and later): the drive, the folders from the root and the name, each
   upper-cased and cut to 8.3 as DOS cuts them, written into out (128
   bytes). DOS says nothing here on whether the name is one it can create.
   0, or -1 with errno. */
int dos_true_name(const char* path, char* out);

#ifdef __cplusplus
}
#endif

#endif
