// Commits to the disk on Linux (and the host): fsync on the stream's
// descriptor, and on a descriptor of the folder itself, which is where Linux
// keeps the renames, creations and deletions of its entries. A rename
// reaches both folders without following a symbolic link.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "file_system.h"
#include "parent_folder_posix.h"

bool commit_stream(FILE* stream)
{
    if (fflush(stream) != 0)
        return false;
    return fsync(fileno(stream)) == 0;
}

bool commit_folder_entries(const char* dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool committed = fsync(fd) == 0;
    int error = errno;
    close(fd);
    errno = error;
    return committed;
}

bool rename_path(const char* from, const char* to)
{
    const char* from_last;
    const char* to_last;
    int from_folder = open_parent_folder(from, &from_last);
    if (from_folder == -1)
        return false;
    int to_folder = open_parent_folder(to, &to_last);
    bool renamed = to_folder != -1 && renameat(from_folder, from_last, to_folder, to_last) == 0;
    close_parent_folder(to_folder);
    close_parent_folder(from_folder);
    return renamed;
}
