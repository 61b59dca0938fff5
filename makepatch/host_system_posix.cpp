// The system calls of makepatch on Linux and other POSIX systems.
#include "host_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Sorts paths into kinds, makes and removes folders, resolves real paths and creates files through
// POSIX calls, and can point standard output at a file for a while. Both status functions hand
// their result to one classifier, which reads errno after a failure, so no other call may come
// between. The only state kept here is the saved copy of descriptor 1: diverting sets it, and
// restoring uses it up.
static entry_kind kind_of(int result, const struct stat& status, int32_t* size)
{
    if (result != 0)
        return errno == EOVERFLOW ? entry_kind::too_large : entry_kind::failed;
    if (S_ISLNK(status.st_mode))
        return entry_kind::link;
    if (S_ISDIR(status.st_mode))
        return entry_kind::folder;
    if (!S_ISREG(status.st_mode))
        return entry_kind::other;
    // A file of 2147483647 bytes still counts as a file; one byte more is too_large, and *size
    // stays unset.
    if (status.st_size > INT32_MAX)
        return entry_kind::too_large;
    *size = static_cast<int32_t>(status.st_size);
    return entry_kind::file;
}

entry_kind stat_entry(const char* path, int32_t* size)
{
    struct stat status;
    int result = stat(path, &status);
    return kind_of(result, status, size);
}

entry_kind lstat_entry(const char* path, int32_t* size, file_names* names)
{
    struct stat status;
    int result = lstat(path, &status);
    entry_kind kind = kind_of(result, status, size);
    // For a folder, a link or a failure, *names is left as the caller had it.
    if (kind == entry_kind::file && names != nullptr) {
        names->count = static_cast<uint32_t>(status.st_nlink);
        names->identity.volume = static_cast<uint64_t>(status.st_dev);
        names->identity.index = static_cast<uint64_t>(status.st_ino);
    }
    return kind;
}

bool make_folder(const char* path)
{
    return mkdir(path, 0777) == 0;
}

bool remove_folder(const char* path)
{
    return rmdir(path) == 0;
}

bool make_scratch_folder(char* path, size_t size)
{
    const char* temporary = getenv("TMPDIR");
    if (temporary == nullptr || temporary[0] == '\0')
        temporary = "/tmp";
    static const char name[] = "/makepatch-XXXXXX";
    // The folder's real path, so that no name below it passes a link (the
    // file layer follows none where it writes).
    char* real = realpath(temporary, nullptr);
    // sizeof name counts the closing null, so "/tmp" needs 4 + 18 = 22 bytes.
    if (real == nullptr || strlen(real) + sizeof name > size) {
        // The reason is kept first, because free and snprintf may change errno.
        int error = real == nullptr ? errno : ENAMETOOLONG;
        free(real);
        snprintf(path, size, "%s", temporary);
        errno = error;
        return false;
    }
    strcpy(path, real);
    free(real);
    strcat(path, name);
    // mkdtemp puts the name it chose over the six X's in path itself.
    if (mkdtemp(path) != nullptr)
        return true;
    int error = errno;
    snprintf(path, size, "%s", temporary);
    errno = error;
    return false;
}

bool full_path(const char* name, char* path, size_t size)
{
    char* resolved = realpath(name, nullptr);
    if (resolved == nullptr)
        return false;
    bool fits = strlen(resolved) < size;
    if (fits)
        strcpy(path, resolved);
    free(resolved);
    return fits;
}

bool identify_entry(const char* path, entry_identity* identity)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    identity->volume = static_cast<uint64_t>(status.st_dev);
    identity->index = static_cast<uint64_t>(status.st_ino);
    return true;
}

FILE* create_new_file(const char* path)
{
    // O_EXCL with O_CREAT fails on any link, dangling or not.
    int handle = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (handle < 0)
        return nullptr;
    FILE* stream = fdopen(handle, "w+b");
    // The file already exists by now, so it is removed again and the caller still sees fdopen's
    // errno.
    if (stream == nullptr) {
        int error = errno;
        close(handle);
        unlink(path);
        errno = error;
    }
    return stream;
}

bool standard_error_is_terminal()
{
    return isatty(2) != 0;
}

void close_open_files()
{
    // Open files can be removed here.
}

static int saved_output = -1;

bool divert_standard_output(const char* file)
{
    // Text still buffered belongs to the old target and must leave before descriptor 1 changes.
    fflush(stdout);
    int target = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (target < 0)
        return false;
    saved_output = dup(1);
    bool diverted = saved_output >= 0 && dup2(target, 1) >= 0;
    // Descriptor 1 now holds the file open by itself.
    close(target);
    return diverted;
}

void restore_standard_output()
{
    // Without a diversion, or on a second call, there is nothing to put back.
    if (saved_output < 0)
        return;
    // Flushed before the switch, or the last diverted text would land on the original output.
    fflush(stdout);
    dup2(saved_output, 1);
    close(saved_output);
    saved_output = -1;
}
