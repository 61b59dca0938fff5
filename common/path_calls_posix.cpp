// The opens, renames and deletions of files on Linux (and the host). A mode
// that writes, a rename and a deletion reach the file through folders found part by part,
// following no symbolic link (parent_folder_posix.h); reads follow links, as
// a game kept in a linked folder needs and as nothing read can change. Every
// open is made without blocking, so that a FIFO named like a file is refused
// at once instead of waiting for a writer.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_system.h"
#include "parent_folder_posix.h"

int open_parent_folder(const char* path, const char** last)
{
    int folder = AT_FDCWD;
    const char* at = path;
    if (*at == '/') {
        folder = openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return -1;
        while (*at == '/')
            ++at;
    }
    for (const char* end = strchr(at, '/'); end != nullptr; end = strchr(at, '/')) {
        size_t length = static_cast<size_t>(end - at);
        if (length > NAME_MAX) {
            close_parent_folder(folder);
            errno = ENAMETOOLONG;
            return -1;
        }
        if (length > 1 || (length == 1 && at[0] != '.')) {
            char part[NAME_MAX + 1];
            memcpy(part, at, length);
            part[length] = '\0';
            int next = openat(folder, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A link opened with O_NOFOLLOW is no folder: say that it is a link.
            struct stat status;
            if (next < 0 && errno == ENOTDIR &&
                fstatat(folder, part, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                errno = ELOOP;
            close_parent_folder(folder);
            if (next < 0)
                return -1;
            folder = next;
        }
        at = end + 1;
    }
    *last = at;
    return folder;
}

static void close_keeping_errno(int descriptor)
{
    int error = errno;
    close(descriptor);
    errno = error;
}

void close_parent_folder(int folder)
{
    if (folder >= 0)
        close_keeping_errno(folder);
}

// The open file, kept only when it is a regular file that the mode may have:
// for a mode that writes, one of no other name, cut to nothing for a "w" mode
// only then. False, with errno set and the descriptor closed, otherwise.
static bool check_opened(int descriptor, bool writes, bool empties)
{
    struct stat status;
    bool kept = fstat(descriptor, &status) == 0;
    if (kept && !S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
        kept = false;
    } else if (kept && writes && status.st_nlink > 1) {
        errno = EMLINK;
        kept = false;
    }
    if (kept && empties && status.st_size > 0)
        kept = ftruncate(descriptor, 0) == 0;
    if (kept) {
        int flags = fcntl(descriptor, F_GETFL);
        kept = flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    if (!kept)
        close_keeping_errno(descriptor);
    return kept;
}

FILE* open_stream(const char* path, const char* mode, bool)
{
    open_mode parsed;
    if (!parse_open_mode(mode, &parsed))
        return nullptr;
    bool writes = parsed.update || parsed.empties;
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    flags |= parsed.update ? O_RDWR : parsed.empties ? O_WRONLY : O_RDONLY;
    if (parsed.empties)
        flags |= parsed.exclusive ? O_CREAT | O_EXCL : O_CREAT;
    int descriptor;
    if (writes) {
        const char* last;
        int folder = open_parent_folder(path, &last);
        if (folder == -1)
            return nullptr;
        descriptor = openat(folder, last, flags | O_NOFOLLOW, 0666);
        close_parent_folder(folder);
    } else {
        descriptor = openat(AT_FDCWD, path, flags);
    }
    if (descriptor < 0 || !check_opened(descriptor, writes, parsed.empties))
        return nullptr;
    FILE* stream = fdopen(descriptor, parsed.plain);
    if (stream == nullptr)
        close_keeping_errno(descriptor);
    return stream;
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

bool remove_path(const char* path)
{
    const char* last;
    int folder = open_parent_folder(path, &last);
    if (folder == -1)
        return false;
    bool removed = unlinkat(folder, last, 0) == 0;
    close_parent_folder(folder);
    return removed;
}
