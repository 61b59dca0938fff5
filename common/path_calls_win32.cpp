// The opens, renames and deletions of files on Windows, and whether a path's folders
// stand. A mode that writes opens the file itself through CreateFileA, so
// that nothing of it changes before the checks: its last part is opened as
// a reparse point (a symbolic link or junction) where it is one, and
// refused then, as is a file of more than one name; a "w" mode cuts the
// file only after that. Reads open through _fsopen. Whatever opens must be
// a file on a disk, not a device or a pipe. A rename is written through
// before it returns.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "file_system.h"
#include "windows_errors_win32.h"

// The handle of a mode that writes, checked and, for a "w" mode, cut to
// nothing; INVALID_HANDLE_VALUE, with errno set, when refused.
static HANDLE open_for_writing(const char* path, bool update, bool empties, bool exclusive,
                               bool deny_writes)
{
    DWORD access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    DWORD share = deny_writes ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD creation = !empties ? OPEN_EXISTING : exclusive ? CREATE_NEW : OPEN_ALWAYS;
    HANDLE handle = CreateFileA(path, access, share, nullptr, creation,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION information;
    int refusal = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        refusal = ENXIO;
    else if (!GetFileInformationByHandle(handle, &information))
        refusal = EIO;
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        refusal = EISDIR;
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        refusal = ELOOP;
    else if (information.nNumberOfLinks > 1)
        refusal = EMLINK;
    else if (empties && (information.nFileSizeLow != 0 || information.nFileSizeHigh != 0) &&
             !SetEndOfFile(handle))
        refusal = EIO;
    if (refusal != 0) {
        CloseHandle(handle);
        errno = refusal;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

FILE* open_stream(const char* path, const char* mode, bool deny_writes)
{
    open_mode parsed;
    if (!parse_open_mode(mode, &parsed))
        return nullptr;
    bool update = parsed.update;
    if (!update && !parsed.empties) {
        FILE* stream = _fsopen(path, parsed.plain, deny_writes ? _SH_DENYWR : _SH_DENYNO);
        if (stream == nullptr)
            return nullptr;
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        if (GetFileType(handle) == FILE_TYPE_DISK)
            return stream;
        fclose(stream);
        errno = ENXIO;
        return nullptr;
    }
    HANDLE handle = open_for_writing(path, update, parsed.empties, parsed.exclusive, deny_writes);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                     _O_BINARY | (update ? _O_RDWR : _O_WRONLY));
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    FILE* stream = _fdopen(descriptor, parsed.plain);
    if (stream == nullptr)
        _close(descriptor);
    return stream;
}

// No replacing of an existing name: the file layer removes an empty file
// there itself and tries again, as on DOS.
bool rename_path(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH))
        return true;
    set_errno_from_last_error();
    return false;
}

bool remove_path(const char* path)
{
    return remove(path) == 0;
}

// The folder part is asked whether it is a folder: Windows answers "path
// not found" of more than a missing folder.
bool path_folders_stand(const char* path)
{
    const char* last = nullptr;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\')
            last = at;
    if (last == nullptr)
        return true;
    char folder[MAX_PATH];
    size_t length = static_cast<size_t>(last - path);
    if (length >= sizeof folder)
        return true;
    memcpy(folder, path, length);
    folder[length] = '\0';
    DWORD attributes = GetFileAttributesA(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
