// stat, rename, remove, directory streams and the standard handles at the
// start, over the DOS file services.
#include "../calls/dos_calls.h"
#include "files.h"

namespace rt {

namespace {

const uint8_t every_entry =
    dos::attribute_hidden | dos::attribute_system | dos::attribute_directory;

bool has_wildcard(const char* path)
{
    return find_char(path, '*') != nullptr || find_char(path, '?') != nullptr;
}

}

// Find-first on the name itself gives its directory entry; a name with a
// wildcard would match other files, so it names no file.
int stat_path(const char* path, int32_t* size, uint8_t* attributes)
{
    char dos_path[dos_path_size];
    if (!to_dos_path(dos_path, path))
        return -1;
    if (has_wildcard(dos_path)) {
        rt_errno = error_file_not_found;
        return -1;
    }
    dos::find_data record;
    int error = dos::find_first(dos_path, every_entry, &record);
    if (error != 0) {
        rt_errno = error == error_no_more_files ? static_cast<int>(error_file_not_found) : error;
        return -1;
    }
    *size = static_cast<int32_t>(record.size);
    *attributes = record.attributes;
    return 0;
}

int rename_entry(const char* from, const char* to)
{
    char dos_from[dos_path_size];
    char dos_to[dos_path_size];
    if (!to_dos_path(dos_from, from) || !to_dos_path(dos_to, to))
        return -1;
    int error = dos::rename_file(dos_from, dos_to);
    if (error != 0) {
        rt_errno = error;
        return -1;
    }
    return 0;
}

int remove_entry(const char* path)
{
    char dos_path[dos_path_size];
    if (!to_dos_path(dos_path, path))
        return -1;
    int error = dos::delete_file(dos_path);
    if (error != 0) {
        rt_errno = error;
        return -1;
    }
    return 0;
}

// DOS gives an open the lowest free handle, which is the closed one itself
// when the handles below it are open; another is duplicated onto it.
void guard_standard_handles()
{
    for (uint16_t h = 0; h < 3; ++h) {
        uint16_t info, nul;
        if (dos::device_info(h, &info) != error_invalid_handle ||
            dos::open_file("NUL", dos::access_read_write, &nul) != 0 || nul == h)
            continue;
        dos::force_duplicate(nul, h);
        dos::close_file(nul);
    }
}

// An empty directory answers find-first with "no more files" (or, on some
// systems, "file not found"): that is a directory with no entries.
bool open_directory(directory* d, const char* name)
{
    char pattern[dos_path_size];
    if (!directory_pattern(pattern, name))
        return false;
    int error = dos::find_first(pattern, every_entry, &d->record);
    if (error == error_no_more_files || error == error_file_not_found) {
        d->state = directory::finished;
        return true;
    }
    if (error != 0) {
        rt_errno = error;
        return false;
    }
    d->state = directory::holding;
    return true;
}

const char* read_directory(directory* d)
{
    if (d->state == directory::returned)
        d->state = dos::find_next(&d->record) == 0 ? directory::holding : directory::finished;
    if (d->state == directory::finished)
        return nullptr;
    d->state = directory::returned;
    d->record.name[sizeof d->record.name - 1] = '\0';
    return d->record.name;
}

}
