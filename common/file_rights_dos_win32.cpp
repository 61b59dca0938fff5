// What DOS and Windows let this program do to a file: a file with the
// read-only attribute, or one that another program holds, can be neither
// written, deleted, renamed nor replaced, and opening it for update is how
// to ask. A new name needs its folders, as on Linux; whether a folder takes
// a new file is not asked ahead. The open is the file layer's, which on
// Windows also refuses a file of more than one name: only a write in place
// must not reach it.
#include <errno.h>
#include <stdio.h>

#include "file_system.h"

const char* change_refused(const char* path, file_change change)
{
    if (change == file_change::create)
        return path_folders_stand(path) ? nullptr : "cannot be created in its folder";
    FILE* stream = open_stream(path, "r+b", false);
    if (stream == nullptr && errno == EMLINK)
        return change == file_change::update ? "has other names" : nullptr;
    if (stream == nullptr)
        return "cannot be opened for writing";
    fclose(stream);
    return nullptr;
}
