// How Windows resolves a path: the full path as Windows forms it (trailing
// dots and blanks of each part dropped), then each part that exists under its
// long name, so that a short-name alias gives the file it stands for.
#include <ctype.h>
#include <string.h>
#include <windows.h>

#include "file_system.h"

// The long form of full, where it exists: the whole path, or else its folder
// with the last part kept as it is.
static bool long_form(const char* full, char* out, size_t size)
{
    DWORD length = GetLongPathNameA(full, out, static_cast<DWORD>(size));
    if (length != 0 && length < size)
        return true;
    const char* last = strrchr(full, '\\');
    if (last == nullptr || last == full)
        return false;
    char folder[MAX_PATH];
    size_t folder_length = static_cast<size_t>(last - full);
    if (folder_length >= sizeof folder)
        return false;
    memcpy(folder, full, folder_length);
    folder[folder_length] = '\0';
    length = GetLongPathNameA(folder, out, static_cast<DWORD>(size));
    if (length == 0 || length >= size || length + strlen(last) >= size)
        return false;
    strcat(out, last);
    return true;
}

bool resolve_path(const char* path, char* out, size_t size)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full)
        return false;
    if (!long_form(full, out, size)) {
        if (length >= size)
            return false;
        strcpy(out, full);
    }
    for (char* at = out; *at != '\0'; ++at)
        *at = static_cast<char>(toupper(static_cast<unsigned char>(*at)));
    return true;
}

bool identify_file(const char* path, file_identity* identity, bool* folder)
{
    // Opened for no access at all: a file that another program holds, or
    // one this program may not read, still tells who it is.
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known)
        return false;
    if (folder != nullptr)
        *folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    identity->parts[0] = information.dwVolumeSerialNumber;
    identity->parts[1] = 0;
    identity->parts[2] = information.nFileIndexLow;
    identity->parts[3] = information.nFileIndexHigh;
    return true;
}
