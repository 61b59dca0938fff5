// What Linux lets this program do to a file: writing in place asks the
// file's own write right; making, deleting or renaming a name asks for a
// folder that the program may write and search, and in a sticky folder
// (such as /tmp) a file to delete or rename must be the program's own.
// Before those, what the file layer refuses of its own (path_calls_posix.cpp):
// a symbolic link in any part of the path, and a file to write in place that
// has other names, whose changes would show there too.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_system.h"

static const char* cannot_write = "cannot be opened for writing";

// The folder that holds path, into folder (size bytes): "." for a name alone.
static bool folder_of(const char* path, char* folder, size_t size)
{
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        strcpy(folder, ".");
        return true;
    }
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= size)
        return false;
    memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

// Why a part of path that is a symbolic link (dangling or not) refuses every
// change, or null where no part is one. Parts that do not exist end the
// search: a later check names what is missing.
static const char* link_in_path(const char* path)
{
    char prefix[4096];
    size_t length = strlen(path);
    if (length >= sizeof prefix)
        return nullptr;
    memcpy(prefix, path, length + 1);
    size_t start = 0;
    for (size_t end = 0; end <= length; ++end) {
        if (path[end] != '/' && path[end] != '\0')
            continue;
        size_t part = end - start;
        start = end + 1;
        if (part == 0 || (part == 1 && path[end - 1] == '.'))
            continue;
        prefix[end] = '\0';
        struct stat status;
        bool found = lstat(prefix, &status) == 0;
        prefix[end] = path[end];
        if (!found)
            return nullptr;
        if (S_ISLNK(status.st_mode))
            return end == length ? "is a symbolic link" : "passes through a symbolic link";
    }
    return nullptr;
}

const char* change_refused(const char* path, file_change change)
{
    const char* link = link_in_path(path);
    if (link != nullptr)
        return link;
    if (change == file_change::update) {
        FILE* stream = open_stream(path, "r+b", false);
        if (stream == nullptr)
            return errno == EMLINK ? "has other names" : cannot_write;
        fclose(stream);
        return nullptr;
    }
    char folder[4096];
    if (!folder_of(path, folder, sizeof folder))
        return nullptr;
    const char* refused = change == file_change::create ? "cannot be created in its folder"
                                                        : "cannot be deleted or renamed in its folder";
    if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0)
        return refused;
    struct stat folder_status;
    struct stat file_status;
    if (change == file_change::replace && stat(folder, &folder_status) == 0 &&
        (folder_status.st_mode & S_ISVTX) != 0 && lstat(path, &file_status) == 0) {
        uid_t user = geteuid();
        if (user != 0 && user != file_status.st_uid && user != folder_status.st_uid)
            return refused;
    }
    return nullptr;
}
