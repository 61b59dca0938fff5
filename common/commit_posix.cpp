// Commits to the disk on Linux (and the host): fsync on the stream's
// descriptor, and on a descriptor of the folder itself, which is where Linux
// keeps the renames, creations and deletions of its entries.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "file_system.h"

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
