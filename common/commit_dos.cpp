// Commits to the disk on DOS: the runtime writes what the stream holds and
// has DOS commit the handle (int 21h function 68h); a folder's entries are in
// DOS's buffers, which a disk reset (function 0Dh) writes for every drive.
#include <dos_disk.h>

#include "file_system.h"

bool commit_stream(FILE* stream)
{
    return dos_commit_stream(stream) == 0;
}

bool commit_folder_entries(const char*)
{
    dos_commit_disk();
    return true;
}
