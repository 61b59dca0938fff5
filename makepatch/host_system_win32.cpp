// The system calls of makepatch on 32-bit Windows.
#include "host_system.h"

#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

// As on POSIX, *size is written only for entry_kind::file: 2147483647 bytes is the largest file,
// one byte more gives too_large.
entry_kind stat_entry(const char* path, int32_t* size)
{
    // The 64-bit status tells a file of 2 GiB or more from a failure.
    struct _stati64 status;
    if (_stati64(path, &status) != 0)
        return entry_kind::failed;
    if ((status.st_mode & _S_IFMT) == _S_IFDIR)
        return entry_kind::folder;
    if ((status.st_mode & _S_IFMT) != _S_IFREG)
        return entry_kind::other;
    if (status.st_size > INT32_MAX)
        return entry_kind::too_large;
    *size = static_cast<int32_t>(status.st_size);
    return entry_kind::file;
}

// The names of the file at path, from its handle; false where it cannot be
// opened or asked.
static bool names_of(const char* path, file_names* names)
{
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known)
        return false;
    names->count = information.nNumberOfLinks;
    names->identity.volume = information.dwVolumeSerialNumber;
    names->identity.index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
                            information.nFileIndexLow;
    return true;
}

entry_kind lstat_entry(const char* path, int32_t* size, file_names* names)
{
    // A reparse point whose tag stands for another name (a symbolic link, a
    // junction, a link that WSL made) is a link; others, such as a file that
    // a cloud drive keeps elsewhere, are the file they stand for.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(path, &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            if (IsReparseTagNameSurrogate(found.dwReserved0))
                return entry_kind::link;
        }
    }
    entry_kind kind = stat_entry(path, size);
    if (kind == entry_kind::file && names != nullptr && !names_of(path, names))
        *names = {1, {0, 0}};
    return kind;
}

bool make_folder(const char* path)
{
    return _mkdir(path) == 0;
}

bool remove_folder(const char* path)
{
    return _rmdir(path) == 0;
}

bool make_scratch_folder(char* path, size_t size)
{
    char given[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof given, given);
    if (length == 0 || length > MAX_PATH) {
        snprintf(path, size, "%s", "TMP");
        errno = ENOENT;
        return false;
    }
    // The folder's real path, so that no name below it passes a link.
    char temporary[4096];
    if (!full_path(given, temporary, sizeof temporary - 1)) {
        snprintf(path, size, "%s", given);
        errno = ENOENT;
        return false;
    }
    if (temporary[strlen(temporary) - 1] != '\\')
        strcat(temporary, "\\");
    // A name of this process and a counter; a name taken by another run is
    // passed over.
    unsigned long id = GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, "makepatch-%lu-%u", id, attempt);
        if (strlen(temporary) + strlen(name) + 1 > size) {
            errno = ENAMETOOLONG;
            break;
        }
        strcpy(path, temporary);
        strcat(path, name);
        if (_mkdir(path) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    snprintf(path, size, "%s", given);
    return false;
}

// The path of the open file or folder as the system resolved it, links and
// junctions followed, in path (size bytes); false where it cannot say.
static bool final_path(HANDLE handle, char* path, size_t size)
{
    char found[4096];
    DWORD length = GetFinalPathNameByHandleA(handle, found, sizeof found,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof found)
        return false;
    // "\\?\C:\dir" is "C:\dir", and "\\?\UNC\server\share" is
    // "\\server\share".
    const char* plain = found;
    char network[4096];
    if (strncmp(found, "\\\\?\\UNC\\", 8) == 0) {
        snprintf(network, sizeof network, "\\%s", found + 7);
        plain = network;
    } else if (strncmp(found, "\\\\?\\", 4) == 0) {
        plain = found + 4;
    }
    if (strlen(plain) >= size)
        return false;
    strcpy(path, plain);
    return true;
}

bool full_path(const char* name, char* path, size_t size)
{
    DWORD length = GetFullPathNameA(name, static_cast<DWORD>(size), path, nullptr);
    if (length == 0 || length >= size)
        return false;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return false;
    // Where the system cannot resolve the path, its full name stands.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    char resolved[4096];
    if (final_path(handle, resolved, sizeof resolved) && strlen(resolved) < size)
        strcpy(path, resolved);
    CloseHandle(handle);
    return true;
}

bool identify_entry(const char* path, entry_identity* identity)
{
    // Backup semantics open folders too; no access is asked for, so that a
    // file another program holds open can still be told apart.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The Windows calls here report through GetLastError and leave errno alone, so it is set
        // by hand for callers that read it.
        errno = ENOENT;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) {
        errno = EACCES;
        return false;
    }
    identity->volume = information.dwVolumeSerialNumber;
    // The two halves make one 64-bit number: high 1 and low 5 give 4294967301.
    identity->index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
                      information.nFileIndexLow;
    return true;
}

FILE* create_new_file(const char* path)
{
    int handle = _open(path, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (handle < 0)
        return nullptr;
    FILE* stream = _fdopen(handle, "w+b");
    if (stream == nullptr) {
        int error = errno;
        // Windows does not delete a file that this handle still holds open, so the close comes
        // before the unlink.
        _close(handle);
        _unlink(path);
        errno = error;
    }
    return stream;
}

bool standard_error_is_terminal()
{
    return _isatty(2) != 0;
}

void close_open_files()
{
    // Windows refuses to delete a file that the C library still holds open. _fcloseall leaves the
    // standard streams open, so messages can still be printed.
    _fcloseall();
}

static int saved_output = -1;

bool divert_standard_output(const char* file)
{
    fflush(stdout);
    int target = _open(file, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (target < 0)
        return false;
    saved_output = _dup(1);
    // _dup2 returns 0 on success, where the POSIX dup2 returns the new descriptor.
    bool diverted = saved_output >= 0 && _dup2(target, 1) == 0;
    _close(target);
    return diverted;
}

void restore_standard_output()
{
    if (saved_output < 0)
        return;
    fflush(stdout);
    _dup2(saved_output, 1);
    _close(saved_output);
    saved_output = -1;
}
