// What Linux lets this program do to a file: writing in place asks the
// file's own write right; making, deleting or renaming a name asks for a
// folder that the program may write and search, and in a sticky folder
// (such as /tmp) a file to delete or rename must be the program's own.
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

const char* change_refused(const char* path, file_change change)
{
    if (change == file_change::update) {
        FILE* stream = fopen(path, "r+b");
        if (stream == nullptr)
            return cannot_write;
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
