// The test builds: files named in KIT_TEST_READ_ONLY open for reading only.
#include "fault_hooks.h"

#include <stdlib.h>
#include <string.h>

bool open_refused_for_test(const char* path, const char* mode)
{
    const char* names = getenv("KIT_TEST_READ_ONLY");
    if (names == nullptr || strcmp(mode, "rb") == 0)
        return false;
    const char* last = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    size_t length = strlen(last);
    for (const char* at = names; *at != '\0';) {
        size_t part = strcspn(at, ",");
        // The lengths must agree first, since an entry ends at a comma rather than a null: with
        // A,BC listed, d/BC passes over A (1 against 2) and matches BC, while d/B matches neither.
        if (part == length && strncmp(at, last, length) == 0)
            return true;
        at += part;
        if (*at == ',')
            ++at;
    }
    return false;
}
