// How DOS resolves a path: int 21h function 60h, asked through the runtime.
#include <dos_disk.h>
#include <string.h>
#include <sys/stat.h>

#include "file_system.h"

bool resolve_path(const char* path, char* out, size_t size)
{
    char canonical[128];
    if (dos_true_name(path, canonical) != 0)
        return false;
    canonical[sizeof canonical - 1] = '\0';
    size_t length = strlen(canonical);
    if (length >= size)
        return false;
    memcpy(out, canonical, length + 1);
    return true;
}

// The digest: two 32-bit FNV-1a sums of the resolved name, from two starts,
// and its length. Only a file that exists has an identity.
bool identify_file(const char* path, file_identity* identity, bool* folder)
{
    char canonical[128];
    struct stat status;
    if (stat(path, &status) != 0 || dos_true_name(path, canonical) != 0)
        return false;
    if (folder != nullptr)
        *folder = S_ISDIR(status.st_mode);
    canonical[sizeof canonical - 1] = '\0';
    uint32_t first = 2166136261u;
    uint32_t second = 0x9E3779B9u;
    size_t length = 0;
    for (const char* c = canonical; *c != '\0'; ++c, ++length) {
        first = (first ^ static_cast<unsigned char>(*c)) * 16777619u;
        second = (second ^ static_cast<unsigned char>(*c)) * 16777619u;
    }
    identity->parts[0] = first;
    identity->parts[1] = second;
    identity->parts[2] = static_cast<uint32_t>(length);
    identity->parts[3] = 0;
    return true;
}
