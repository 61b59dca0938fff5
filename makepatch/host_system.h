// What makepatch needs of the system beyond the C library: folders, the
// temporary folder, full paths, the console and the standard output's
// target. One file per system implements it (host_system_posix.cpp,
// host_system_win32.cpp); the build picks the one for its target.
#ifndef HOST_SYSTEM_H
#define HOST_SYSTEM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

enum class entry_kind { file, folder, link, too_large, other, failed };

// What tells one file or folder from every other, however it is named: the
// device and inode, or the volume serial number and file index on Windows.
struct entry_identity {
    uint64_t volume;
    uint64_t index;
};

// The names of a file: how many it has (hard links; 1 for most files), and
// its identity, which the others share.
struct file_names {
    uint32_t count;
    entry_identity identity;
};

// What stands at path, following links; a file's size goes to *size. A file
// of 2 GiB or more is too_large; failed leaves the reason in errno.
entry_kind stat_entry(const char* path, int32_t* size);
// The same of the entry at path itself: a symbolic link (on Windows, any
// link to another name: a junction too) is link, wherever it leads, and is
// never followed. Nothing is opened, so a FIFO cannot block. For a file, its
// names go to *names where names is not null (on Windows the file is then
// opened, without access asked for; a count of 1 where that fails).
entry_kind lstat_entry(const char* path, int32_t* size, file_names* names = nullptr);

// True when the folder was made (or removed); errno says why not.
bool make_folder(const char* path);
bool remove_folder(const char* path);

// Makes a new, empty folder of a name no other run uses, inside the system's
// temporary folder, and writes its path to path (size bytes): the real path,
// with no link in any part of it, however the temporary folder is named.
// False when it cannot be made; errno says why, and path names the temporary
// folder as the system gives it.
bool make_scratch_folder(char* path, size_t size);

// The absolute path of an existing file or folder, links resolved (so that
// no part of it is a link), in path (size bytes); false when there is none.
bool full_path(const char* name, char* path, size_t size);
// The identity of what stands at path, links followed; false when there is
// nothing there (errno says why).
bool identify_entry(const char* path, entry_identity* identity);
inline bool same_entry(const entry_identity& first, const entry_identity& second)
{
    return first.volume == second.volume && first.index == second.index;
}

// A new file at path, open for reading and writing ("w+b"): made only where
// nothing stands, so that it is never opened through a link, not even a link
// that leads nowhere. Null when it cannot be made; errno says why (EEXIST
// where something stands at path).
FILE* create_new_file(const char* path);

bool standard_error_is_terminal();

// Closes every stream still open but the standard ones, while the program
// ends, so that the files can be removed where open files cannot.
void close_open_files();

// Sends what the program prints on standard output to the named file until
// restore_standard_output; false when that cannot be done.
bool divert_standard_output(const char* file);
void restore_standard_output();

#endif
