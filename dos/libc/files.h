// The file-system side of the runtime: what stat, rename, remove and the
// directory streams of dirent.h stand on. Each returns 0, or -1 with errno.
#ifndef DOS_FILES_H
#define DOS_FILES_H

#include "../calls/dos_calls.h"
#include "rt.h"

namespace rt {

// The size from the directory entry (2 GiB or more is negative: DOS sizes are
// 32 bits without a sign) and its attributes (a device's name has
// dos::attribute_device).
int stat_path(const char* path, int32_t* size, uint8_t* attributes);
int rename_entry(const char* from, const char* to);
int remove_entry(const char* path);

// Opens the device NUL on each of handles 0, 1 and 2 that is closed, so that
// no file the program opens later takes its place.
void guard_standard_handles();

// A directory stream: the find record of the entry in hand.
struct directory {
    enum state_value : uint8_t { holding, returned, finished };
    dos::find_data record;
    uint8_t state;
};
// False with errno when the directory cannot be searched.
bool open_directory(directory* d, const char* name);
// The next entry's name as DOS shows it (8.3, upper case), or null at the end.
const char* read_directory(directory* d);

}

#endif
