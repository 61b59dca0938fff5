// The fault hooks of the test builds: linked into the programs of a build
// with the tests only, with the system calls that open and change files
// wrapped (-Wl,--wrap, see kit_add_program in the top CMakeLists.txt). The
// delivered programs have none of this, and without the variables below a
// test build's program runs exactly as they do.
//
// KIT_TEST_READ_ONLY=NAME,NAME...: the files of those names (the last part
// of the path) fail to open in any mode but "rb", with EACCES, as files that
// may not be written do; for a test run as root, which may write any file.
//
// KIT_TEST_UNREADABLE=NAME,NAME...: the files of those names fail to open in
// every mode, "rb" too, with EACCES: files that the player may not read, for
// a test run as root, which may read any file.
//
// KIT_CRASH_AT=N ends the process as if it had been killed at the Nth
// operation that reaches the system: a write of bytes, a rename, a delete, a
// cut, or an open that creates or empties a file. Nothing is flushed or
// cleaned up (_exit); with KIT_CRASH_TEAR=1 a write at which the process ends
// has the first half of its bytes written first. With KIT_CRASH_AT or
// KIT_CRASH_COUNT set, streams that can write are unbuffered, so that every
// fwrite of the layer is a write of the system at that moment and nothing
// that the layer wrote before waits in a buffer. Without KIT_CRASH_AT the
// program runs to its end and, with KIT_CRASH_COUNT set, prints the number of
// operations to standard error at exit.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_freopen(const char* path, const char* mode, FILE* stream);
size_t __real_fwrite(const void* bytes, size_t size, size_t count, FILE* stream);
int __real_rename(const char* from, const char* to);
int __real_remove(const char* path);
int __real_ftruncate(int descriptor, off_t length);
}

namespace {

const int crashed_status = 77;
long operations = 0;

long crash_at()
{
    static long at = -1;
    if (at < 0) {
        const char* text = getenv("KIT_CRASH_AT");
        at = text != nullptr ? atol(text) : 0;
        if (getenv("KIT_CRASH_COUNT") != nullptr)
            atexit([] { fprintf(stderr, "operations: %ld\n", operations); });
    }
    return at;
}

// Whether the crash points are being counted or used in this run.
bool crash_run()
{
    static int counted = -1;
    if (counted < 0)
        counted = crash_at() > 0 || getenv("KIT_CRASH_COUNT") != nullptr ? 1 : 0;
    return counted == 1;
}

bool tears()
{
    const char* text = getenv("KIT_CRASH_TEAR");
    return text != nullptr && strcmp(text, "1") == 0;
}

// Counts one operation; true when the process is to end at it.
bool ends_here()
{
    ++operations;
    return operations == crash_at();
}

bool writes(const char* mode)
{
    return strchr(mode, 'w') != nullptr || strchr(mode, 'a') != nullptr ||
           strchr(mode, '+') != nullptr;
}

FILE* opened(FILE* stream, const char* mode)
{
    if (stream != nullptr && writes(mode) && crash_run())
        setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

bool creates(const char* mode)
{
    return strchr(mode, 'w') != nullptr;
}

// True when the last part of path is one of the names, comma-separated, in
// the environment variable.
bool named_in(const char* variable, const char* path)
{
    const char* names = getenv(variable);
    if (names == nullptr)
        return false;
    const char* last = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    size_t length = strlen(last);
    for (const char* at = names; *at != '\0';) {
        size_t part = strcspn(at, ",");
        if (part == length && strncmp(at, last, length) == 0)
            return true;
        at += part;
        if (*at == ',')
            ++at;
    }
    return false;
}

bool refused(const char* path, const char* mode)
{
    return named_in("KIT_TEST_UNREADABLE", path) ||
           (strcmp(mode, "rb") != 0 && named_in("KIT_TEST_READ_ONLY", path));
}

} // namespace

extern "C" FILE* __wrap_fopen(const char* path, const char* mode)
{
    if (refused(path, mode)) {
        errno = EACCES;
        return nullptr;
    }
    if (creates(mode) && ends_here())
        _exit(crashed_status);
    return opened(__real_fopen(path, mode), mode);
}

extern "C" FILE* __wrap_freopen(const char* path, const char* mode, FILE* stream)
{
    if (creates(mode) && ends_here())
        _exit(crashed_status);
    return opened(__real_freopen(path, mode, stream), mode);
}

extern "C" size_t __wrap_fwrite(const void* bytes, size_t size, size_t count, FILE* stream)
{
    if (stream != stdout && stream != stderr && size * count > 0 && ends_here()) {
        size_t total = size * count;
        if (tears() && total >= 2)
            __real_fwrite(bytes, 1, total / 2, stream);
        _exit(crashed_status);
    }
    return __real_fwrite(bytes, size, count, stream);
}

extern "C" int __wrap_rename(const char* from, const char* to)
{
    if (ends_here())
        _exit(crashed_status);
    return __real_rename(from, to);
}

extern "C" int __wrap_remove(const char* path)
{
    if (ends_here())
        _exit(crashed_status);
    return __real_remove(path);
}

extern "C" int __wrap_ftruncate(int descriptor, off_t length)
{
    if (ends_here())
        _exit(crashed_status);
    return __real_ftruncate(descriptor, length);
}
