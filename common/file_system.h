// What the C library has no call for, one small file per target chosen by the
// build: cutting an open file in place (cut_file_<target>.cpp), the free
// space of a drive (free_space_<target>.cpp), commits to the disk
// (commit_<target>.cpp), the opens, renames and deletions of files
// (path_calls_<target>.cpp), how the system
// resolves a path to a file (resolve_path_<target>.cpp), and what it lets
// this program do to a file (file_rights_posix.cpp, and for DOS and Windows
// file_rights_dos_win32.cpp).
#ifndef FILE_SYSTEM_H
#define FILE_SYSTEM_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// Cuts the file open on stream to length bytes, where it lies, after passing
// on what the stream holds written. The stream's position and buffer are left
// for the caller to set anew. False, with errno set, when the system refuses.
bool cut_file(FILE* stream, int32_t length);

// The space of a drive as this program may use it.
struct disk_space {
    uint64_t free_bytes; // free for this program
    uint32_t unit;       // the bytes a file takes at a time (a cluster), at least 1
};

// The space of the drive that holds path (a file or folder). False when the
// system cannot tell.
bool get_disk_space(const char* path, disk_space* space);

// The stream's file reaches the disk, its bytes and its length, after the
// stream has passed on what it holds written; when this returns true, a power
// cut no longer loses them. False, with errno set, when the system refuses.
bool commit_stream(FILE* stream);

// The renames, creations and deletions made in the folder dir reach the
// disk. False, with errno set, when the system refuses.
bool commit_folder_entries(const char* dir);

// Gives the file from the name to, as rename does, written through where the
// system offers it. An existing file at to is replaced on Linux and makes the
// rename fail elsewhere. No symbolic link in a folder part of either path is
// followed. False, with errno set, on failure.
bool rename_path(const char* from, const char* to);

// Deletes the file at path, as remove does, following no symbolic link in a
// folder part of the path. False, with errno set, on failure.
bool remove_path(const char* path);

// Opens path as fopen does with mode ("rb", "r+b", "wb" or "w+b"; an "x" at
// the end creates the file only where nothing stands), for a regular file
// only: a folder, device, FIFO or socket is refused without blocking on it.
// A mode that writes follows no symbolic link in any part of the path and
// refuses a file that has other names (a link count above one), before
// anything of it changes. deny_writes: while the stream is open no other
// program may open the file for writing, where the system can forbid it
// (Windows; DOS with SHARE loaded). Null, with errno set, when refused.
FILE* open_stream(const char* path, const char* mode, bool deny_writes);

// A mode of open_stream taken apart, for the systems' own opens.
struct open_mode {
    char plain[8];  // the fopen mode, without its "x"
    bool exclusive; // "x": made only where nothing stands
    bool update;    // "+": read and written
    bool empties;   // "w": made or cut to nothing
};
// False, with errno EINVAL, for a mode too long to be one.
inline bool parse_open_mode(const char* mode, open_mode* parsed)
{
    size_t length = strlen(mode);
    parsed->exclusive = length > 0 && mode[length - 1] == 'x';
    if (parsed->exclusive)
        --length;
    if (length >= sizeof parsed->plain) {
        errno = EINVAL;
        return false;
    }
    memcpy(parsed->plain, mode, length);
    parsed->plain[length] = '\0';
    parsed->update = strchr(parsed->plain, '+') != nullptr;
    parsed->empties = parsed->plain[0] == 'w';
    return true;
}

// Opens the null device for each of the standard descriptors 0, 1 and 2 that
// is closed when the program starts, so that no file the program opens
// later takes its place and receives its output. Called first in main.
void guard_standard_streams();

// The path as the system resolves it, written into out (size bytes): two
// paths reach one file when the answers are equal. On DOS it is the name
// that DOS finds or makes (drive, folders and 8.3 name, upper-cased), on
// Windows the full path with each part that exists under its long name,
// upper-cased, and on Linux the path itself. False when the system cannot
// say; nothing may then be concluded.
bool resolve_path(const char* path, char* out, size_t size);

// What tells one existing file from every other while the program runs,
// whatever name reaches it: device and inode on Linux, volume serial number
// and file index on Windows, and on DOS a digest of the name that DOS
// resolves the path to (DOS has one name for each file).
struct file_identity {
    uint32_t parts[4];
};
// The identity of the file at path (links followed), and with folder
// whether it is a folder. False where nothing stands there or the system
// cannot say.
bool identify_file(const char* path, file_identity* identity, bool* folder);
inline bool same_identity(const file_identity& a, const file_identity& b)
{
    return a.parts[0] == b.parts[0] && a.parts[1] == b.parts[1] && a.parts[2] == b.parts[2] &&
           a.parts[3] == b.parts[3];
}

// What a walk will do to a file: write it in place; delete it, rename it or
// rename another file onto it; make it under a new name.
enum class file_change { update, replace, create };

// Whether the folders on the way to path stand, each a folder, as a file
// made at path needs them: on DOS and Windows (path_calls_<target>.cpp),
// for change_refused; Linux asks its folder's rights instead.
bool path_folders_stand(const char* path);

// Why the system would refuse that change to path, in a few words ("cannot
// be opened for writing", ...), or null when it allows it. Asked before a
// walk changes anything; nothing on the disk changes.
const char* change_refused(const char* path, file_change change);

#endif
