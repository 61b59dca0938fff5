// The file access layer: every file the tools touch is a file_info, and every
// operation either succeeds or ends the program through file_error, so that
// callers never test a result.
#ifndef FILE_ACCESS_H
#define FILE_ACCESS_H

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include "data_block.h"
#include "file_window.h"
#include "target_limits.h"

struct file_window;

// The texts of the file layer's errors and of the programs' other ends,
// each written once here.
inline constexpr char cannot_close_file[] = "Cannot close file";
inline constexpr char could_not_commit_file[] = "Could not commit file";
inline constexpr char could_not_commit_folder[] = "Could not commit folder";
inline constexpr char could_not_delete_file[] = "Could not delete file";
inline constexpr char could_not_make_folder[] = "Could not make folder";
inline constexpr char could_not_open_directory[] = "Could not open directory";
inline constexpr char could_not_open_file[] = "Could not open file";
inline constexpr char could_not_read[] = "Could not read from file";
inline constexpr char could_not_rename_file[] = "Could not rename file";
inline constexpr char could_not_reopen_file[] = "Could not reopen file";
inline constexpr char could_not_seek[] = "Could not seek through file";
inline constexpr char could_not_write[] = "Could not write to file";
inline constexpr char not_enough_memory[] = "Not enough memory";
inline constexpr char path_too_long[] = "Path too long";

// What stood at a file's name when it was looked up.
enum file_kind : unsigned char {
    kind_absent,    // nothing
    kind_regular,   // a file of a size below 2 GiB
    kind_too_large, // a file of 2 GiB or more: no size of the patch format
    kind_other,     // a folder, device, FIFO or socket
};

struct file_info {
    char* path;            // owned copy of the path, as the system is given it
    const char* name;      // the path as messages show it: path or its tail
    FILE* stream;          // null until open_file succeeds
    unsigned char missing; // 1 when nothing stood there or the file was empty
    file_kind kind;
    struct stat status;    // only the size is used; 0 unless kind_regular
    file_window* window;   // the file's window (file_window.h), or null
};

// Never fails on a missing file: that yields missing = 1 and a size of 0.
// A path through a folder written "." (GAME/./N2.EXE) is shown from that
// "." on, as a program run in GAME would name the file: a tool that works
// on a folder other than its own gives it as "GAME/." and says what patcher
// would say there. A
// file too large for the tools' sizes, and anything that is not a file, is
// present (missing = 0) with a size of 0 and of no size that has_size names.
// Leaves errno as it was, so that a failure just before can be reported on
// the object with file_error.
file_info* stat_file(const char* path);
// The part of path that messages show, as for a file_info's name.
const char* shown_part(const char* path);
// "Could not open file". Refreshes status after the open.
void open_file(file_info* file, const char* mode);
// The same open, for a question rather than a step: false, with errno set and
// the object unchanged, where open_file would end the program.
bool try_open_file(file_info* file, const char* mode);
// open_file with "rb", keeping other programs from opening the file for
// writing while it stays open, where the system can (open_stream).
void open_file_denying_writes(file_info* file);
// "Could not reopen file". Status is not refreshed.
void reopen_file(file_info* file, const char* mode);
// "Cannot close file". Frees the object in any case of success.
void close_file(file_info* file);
// "Cannot close file". Closes the open stream and keeps the object, which
// open_file may open again.
void close_file_stream(file_info* file);

// One fread of one item of count bytes. Returns true when the whole item was
// read; at the end of the file it returns false with the available bytes at
// the start of the buffer. Any other failure (count 0 included, unless the
// end-of-file indicator is already set): "Could not read from file".
bool read_from_file(file_info* file, void* buffer, int32_t count);
// The same read, where the bytes may stay in place: the result points to
// them in the file's window (until the next operation on the file) or in
// buffer, or is null where read_from_file returns false. A walk compares
// and writes a few bytes of every record; the copies cost more than that.
inline const unsigned char* read_in_place(file_info* file, void* buffer, int32_t count)
{
    if (reads_in_place) {
        const unsigned char* bytes = window_peek(file, count);
        if (bytes != nullptr)
            return bytes;
    }
    return read_from_file(file, buffer, count) ? static_cast<const unsigned char*>(buffer)
                                               : nullptr;
}
// "Could not write to file"; a count of 0 is a failure.
void write_to_file(file_info* file, const void* buffer, int32_t count);
// "Could not seek through file".
void seek_through_file(file_info* file, int32_t offset, int origin);
bool end_of_file(const file_info* file);
// The position of the open file.
int32_t file_position(file_info* file);

// The same transfers for a data block; the same messages and end-of-file rule.
bool read_block_from_file(file_info* file, data_block* block, int32_t count);
void write_block_to_file(file_info* file, const data_block* block, int32_t count);
// A block of size bytes for work on the named file; never null: memory that
// cannot be had ends the program with a message on that name.
data_block* get_block(const char* name, int32_t size);

// The whole source to the start of the destination.
void copy_file(file_info* source, file_info* destination);
// count bytes of the source from offset to the start of the destination.
void copy_file_n(file_info* source, file_info* destination, int32_t offset, int32_t count);
// "Could not rename file", reported on from. Neither object changes.
void rename_file(const file_info* from, const file_info* to);
// "Could not delete file". The object is neither changed nor freed.
void delete_file(const file_info* file);
// "Could not commit file". The open file's bytes and length, those the layer
// held included, are on the disk when this returns; the position does not
// change.
void commit_file(file_info* file);
// "Could not commit folder", reported on dir. The renames, creations and
// deletions made in the folder are on the disk when this returns.
void commit_folder(const char* dir);
// Size of the open file; the position does not change.
int32_t file_size(file_info* file);
// Keeps the first length bytes of the open file.
void truncate_file(file_info* file, int32_t length);

// The size recorded in the file's status, as the tools compare it.
int32_t recorded_size(const file_info* file);
// True when the file was found to be a file of exactly size bytes, or absent
// and size is 0: never for a file too large or for what is not a file.
inline bool has_size(const file_info* file, int32_t size)
{
    return (file->kind == kind_regular || file->kind == kind_absent) &&
           recorded_size(file) == size;
}

// "%s: %s\n" with the name and the message, then the system's error text for
// the name, both on standard error; exit status -1.
[[noreturn]] void file_error(const file_info* file, const char* message);
// One line "%s: %s\n" on standard error and exit status -1, for failures that
// carry no system error (memory, target limits).
[[noreturn]] void fatal_error(const char* name, const char* message);

// Joins first, "/" and second into destination (no "/" where first ends in
// one). Returns where second begins in destination.
size_t concat_path(char* destination, const char* first, const char* second);
// The part of a path behind its last "/" or backslash (all of it when it
// has neither).
const char* last_name_part(const char* path);

#endif
