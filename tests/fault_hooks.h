// What a test program linked with the fault hooks (fault_hooks.cpp) may learn
// of the calls they wrap that open, change, rename and delete files: the fuzz
// targets guard their scratch folder and count the streams that the code
// holds through this, so that one set of wraps serves both.
#ifndef FAULT_HOOKS_H
#define FAULT_HOOKS_H

#include <stdio.h>

struct hooked_call_watch {
    // Before a call that may create, change, rename or delete the file at
    // path, relative to the folder descriptor (AT_FDCWD: the current folder):
    // operation is "fopen", "freopen", "openat", "rename" or "remove". It may
    // end the process; it sees calls that the hooks then refuse as well.
    void (*changing)(const char* operation, int folder, const char* path);
    // A stream that fopen, freopen or fdopen opened.
    void (*opened)(FILE* stream);
    // The stream that freopen is given, which it closes whether or not it
    // opens another.
    void (*closing)(FILE* stream);
};

// Makes watch (which must outlive its use) the one that the hooks tell; null
// tells none, as at the start. Every member must be set.
void watch_hooked_calls(const hooked_call_watch* watch);

#endif
