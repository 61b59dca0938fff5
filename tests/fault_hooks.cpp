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
// KIT_TEST_FREE_BLOCKS=AVAIL,FREE: statvfs answers AVAIL blocks free to
// every user and FREE blocks free in all (the reserve of the file system's
// administrator between them), as an ext4 drive would; a tmpfs has none.
// KIT_TEST_CAP_RESOURCE=0 or 1: capget answers that CAP_SYS_RESOURCE, which
// lets a process fill that reserve, is not or is in effect.
//
// KIT_TEST_CLOCK_STEP=MS: the monotonic clock (clock_gettime) moves on by MS
// milliseconds at every reading, so that the progress line of a run on a
// terminal takes every chance of an update however fast the run goes.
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
//
// KIT_POWER_LOG=PATH: the program runs to its end, and every change that it
// makes to a file or the folder reaches PATH as one line at the moment the
// system made it, for a model of a power cut to replay (streams that can
// write are unbuffered here too, so every fwrite is one write at a known
// offset; fputs, fputc, putc and fprintf to a file become one such write
// each). Names and bytes are in lower-case hex, numbers in decimal:
//   cwd NAME                         first: the folder relative names start at
//   open NAME CREATED EMPTIED        an open that made a new file (1 0) or cut
//                                    an existing one to nothing (0 1)
//   write NAME OFFSET BYTES
//   cut NAME LENGTH                  ftruncate
//   rename FROM TO
//   remove NAME
//   commit NAME SIZE CRC             fsync or fdatasync of a file: its size
//                                    and CRC-32 (zip's) as it then stood
//   commit NAME dir                  the same of a folder
// The names of open, rename and remove are the ones the program passed; the
// others are the descriptor's path at that moment (/proc/self/fd), which
// follows renames. Where the program named a file within a folder descriptor
// (openat, renameat, unlinkat), its name is that folder's path with the name
// joined. A call that fails is not logged.
//
// The file layer opens with openat and fdopen, renames with renameat and
// deletes with unlinkat; other code of the programs may use fopen, freopen,
// rename and remove. Every one of them obeys the variables above alike: an
// openat that creates or empties a file counts as the fopen that did, and
// the mode of fdopen decides, as fopen's does, whether the stream can write.
//
// A test program may watch these calls too (fault_hooks.h): the fuzz targets
// link the same hooks, with none of the variables set, and watch them.
#include "fault_hooks.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

extern "C" {
int __real_statvfs(const char* path, struct statvfs* status);
int __real_capget(void* header, void* data);
int __real_clock_gettime(clockid_t clock, struct timespec* time);
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_freopen(const char* path, const char* mode, FILE* stream);
size_t __real_fwrite(const void* bytes, size_t size, size_t count, FILE* stream);
int __real_rename(const char* from, const char* to);
int __real_remove(const char* path);
int __real_ftruncate(int descriptor, off_t length);
int __real_fputs(const char* text, FILE* stream);
int __real_fputc(int byte, FILE* stream);
int __real_putc(int byte, FILE* stream);
int __real_vfprintf(FILE* stream, const char* format, va_list arguments);
int __real_fsync(int descriptor);
int __real_openat(int folder, const char* path, int flags, ...);
FILE* __real_fdopen(int descriptor, const char* mode);
int __real_renameat(int from_folder, const char* from, int to_folder, const char* to);
int __real_unlinkat(int folder, const char* path, int flags);
int __real_fdatasync(int descriptor);
}

namespace {

const int crashed_status = 77;
long operations = 0;

const hooked_call_watch* watch = nullptr;

void tell_changing(const char* operation, int folder, const char* path)
{
    if (watch != nullptr)
        watch->changing(operation, folder, path);
}

void tell_opened(FILE* stream)
{
    if (watch != nullptr && stream != nullptr)
        watch->opened(stream);
}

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

// The power log's descriptor, or -1 when KIT_POWER_LOG is not set.
int power_log()
{
    static int log = -2;
    if (log == -2) {
        const char* path = getenv("KIT_POWER_LOG");
        log = -1;
        if (path != nullptr) {
            log = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
            if (log < 0) {
                perror(path);
                _exit(crashed_status);
            }
        }
    }
    return log;
}

bool power_run()
{
    return power_log() >= 0;
}

// One line of the power log, written whole with one call at the end so
// that the lines of the log stay in the order of the changes.
class log_line {
public:
    explicit log_line(const char* word)
    {
        text(word);
    }
    ~log_line()
    {
        put('\n');
        for (size_t done = 0; done < length_;) {
            ssize_t now = write(power_log(), bytes_ + done, length_ - done);
            if (now <= 0) {
                perror("KIT_POWER_LOG");
                _exit(crashed_status);
            }
            done += static_cast<size_t>(now);
        }
        free(bytes_);
    }
    log_line(const log_line&) = delete;
    log_line& operator=(const log_line&) = delete;

    log_line& hex(const void* data, size_t count)
    {
        static const char digits[] = "0123456789abcdef";
        put(' ');
        if (count == 0)
            put('-');
        const unsigned char* at = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < count; ++i) {
            put(digits[at[i] >> 4]);
            put(digits[at[i] & 15]);
        }
        return *this;
    }
    log_line& name(const char* path)
    {
        return hex(path, strlen(path));
    }
    log_line& number(long long value)
    {
        char digits[32];
        snprintf(digits, sizeof digits, " %lld", value);
        return text(digits);
    }
    log_line& text(const char* word)
    {
        while (*word != '\0')
            put(*word++);
        return *this;
    }

private:
    void put(char c)
    {
        if (length_ == room_) {
            room_ = room_ == 0 ? 256 : room_ * 2;
            bytes_ = static_cast<char*>(realloc(bytes_, room_));
            if (bytes_ == nullptr)
                _exit(crashed_status);
        }
        bytes_[length_++] = c;
    }

    char* bytes_ = nullptr;
    size_t length_ = 0;
    size_t room_ = 0;
};

// The path of an open descriptor now, or "?" where the system does not say.
struct descriptor_path {
    explicit descriptor_path(int descriptor)
    {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        ssize_t length = readlink(link, path, sizeof path - 1);
        if (length <= 0)
            length = snprintf(path, sizeof path, "?");
        path[length] = '\0';
    }
    char path[PATH_MAX];
};

void log_folder()
{
    static bool logged = false;
    if (logged)
        return;
    logged = true;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr)
        snprintf(folder, sizeof folder, "?");
    log_line("cwd").name(folder);
}

// The CRC-32 of the first size bytes of the open file, read through a
// descriptor of its own: the program's may be open for writing only.
uint32_t crc32_of(int program_descriptor, off_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", program_descriptor);
    int descriptor = open(link, O_RDONLY | O_CLOEXEC);
    uint32_t crc = 0xFFFFFFFFu;
    unsigned char buffer[8192];
    for (off_t at = 0; at < size;) {
        ssize_t got = pread(descriptor, buffer, sizeof buffer, at);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            crc ^= buffer[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        at += got;
    }
    if (descriptor >= 0)
        close(descriptor);
    return crc ^ 0xFFFFFFFFu;
}

void log_commit(int descriptor)
{
    log_folder();
    descriptor_path path(descriptor);
    log_line line("commit");
    line.name(path.path);
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        line.text(" dir");
        return;
    }
    off_t size = fstat(descriptor, &status) == 0 ? status.st_size : 0;
    char crc[16];
    snprintf(crc, sizeof crc, " %08x", static_cast<unsigned>(crc32_of(descriptor, size)));
    line.number(static_cast<long long>(size)).text(crc);
}

// The log starts with the program, so that a run that changes nothing still
// shows that it had the hooks.
const bool power_log_started = [] {
    if (power_run())
        log_folder();
    return true;
}();

// The name of path within the folder descriptor, as the power log gives it:
// as passed where it is relative to the current folder or absolute.
struct name_in_folder {
    name_in_folder(int folder, const char* path)
    {
        if (folder == AT_FDCWD || path[0] == '/')
            snprintf(name, sizeof name, "%s", path);
        else
            snprintf(name, sizeof name, "%s/%s", descriptor_path(folder).path, path);
    }
    char name[2 * PATH_MAX];
};

// What an open is about to do to the file at path, for the power log.
struct open_effect {
    open_effect(const char* path, const char* mode)
        : open_effect(AT_FDCWD, path,
                      strchr(mode, 'w') != nullptr || strchr(mode, 'a') != nullptr,
                      strchr(mode, 'w') != nullptr)
    {
    }
    open_effect(int folder, const char* path, bool creates, bool empties)
    {
        if (!power_run())
            return;
        struct stat status;
        bool exists = fstatat(folder, path, &status, 0) == 0;
        created = !exists && creates;
        emptied = exists && empties;
    }
    void log(const char* path, bool opened) const
    {
        if (!opened || !(created || emptied))
            return;
        log_folder();
        log_line("open").name(path).number(created ? 1 : 0).number(emptied ? 1 : 0);
    }
    bool created = false;
    bool emptied = false;
};

// A write to a file other than the standard streams in a run with the power
// log: made with fwrite and logged. The stream is unbuffered, so its bytes
// reach the system now, where the stream stands, or at the end for a stream
// that appends.
bool logged_stream(FILE* stream)
{
    return stream != stdout && stream != stderr && power_run();
}

size_t logged_write(const void* bytes, size_t size, size_t count, FILE* stream)
{
    int descriptor = fileno(stream);
    long offset = ftell(stream);
    struct stat status;
    if ((fcntl(descriptor, F_GETFL) & O_APPEND) != 0 && fstat(descriptor, &status) == 0)
        offset = static_cast<long>(status.st_size);
    size_t written = __real_fwrite(bytes, size, count, stream);
    if (written > 0) {
        log_folder();
        log_line("write")
            .name(descriptor_path(descriptor).path)
            .number(offset)
            .hex(bytes, written * size);
    }
    return written;
}

FILE* opened(FILE* stream, const char* mode)
{
    if (stream != nullptr && writes(mode) && (crash_run() || power_run()))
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

void watch_hooked_calls(const hooked_call_watch* new_watch)
{
    watch = new_watch;
}

extern "C" FILE* __wrap_fopen(const char* path, const char* mode)
{
    if (writes(mode))
        tell_changing("fopen", AT_FDCWD, path);
    if (refused(path, mode)) {
        errno = EACCES;
        return nullptr;
    }
    if (creates(mode) && ends_here())
        _exit(crashed_status);
    open_effect effect(path, mode);
    FILE* stream = __real_fopen(path, mode);
    effect.log(path, stream != nullptr);
    tell_opened(stream);
    return opened(stream, mode);
}

extern "C" FILE* __wrap_freopen(const char* path, const char* mode, FILE* stream)
{
    if (path != nullptr && writes(mode))
        tell_changing("freopen", AT_FDCWD, path);
    if (watch != nullptr)
        watch->closing(stream);
    if (creates(mode) && ends_here())
        _exit(crashed_status);
    open_effect effect(path, mode);
    FILE* reopened = __real_freopen(path, mode, stream);
    effect.log(path, reopened != nullptr);
    tell_opened(reopened);
    return opened(reopened, mode);
}

// The layer's open of a name within a folder: the open that creates or
// empties a file is the operation, as fopen's is; opens of a folder alone
// (O_PATH), which change nothing, pass as they are.
extern "C" int __wrap_openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_PATH) != 0)
        return __real_openat(folder, path, flags, mode);
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0)
        tell_changing("openat", folder, path);
    if (named_in("KIT_TEST_UNREADABLE", path) ||
        ((flags & O_ACCMODE) != O_RDONLY && named_in("KIT_TEST_READ_ONLY", path))) {
        errno = EACCES;
        return -1;
    }
    bool creates = (flags & O_CREAT) != 0;
    bool empties = (flags & O_TRUNC) != 0;
    struct stat status;
    bool exists = fstatat(folder, path, &status, 0) == 0;
    if (((creates && !exists) || (empties && exists)) && ends_here())
        _exit(crashed_status);
    name_in_folder name(folder, path);
    open_effect effect(folder, path, creates, empties);
    int descriptor = __real_openat(folder, path, flags, mode);
    effect.log(name.name, descriptor >= 0);
    return descriptor;
}

extern "C" FILE* __wrap_fdopen(int descriptor, const char* mode)
{
    FILE* stream = __real_fdopen(descriptor, mode);
    tell_opened(stream);
    return opened(stream, mode);
}

extern "C" size_t __wrap_fwrite(const void* bytes, size_t size, size_t count, FILE* stream)
{
    if (stream != stdout && stream != stderr && size * count > 0 && ends_here()) {
        size_t total = size * count;
        if (tears() && total >= 2)
            __real_fwrite(bytes, 1, total / 2, stream);
        _exit(crashed_status);
    }
    if (logged_stream(stream))
        return logged_write(bytes, size, count, stream);
    return __real_fwrite(bytes, size, count, stream);
}

// The other calls that write bytes to a stream reach the power log too;
// KIT_CRASH_AT counts fwrite alone, the call of the file layer.
extern "C" int __wrap_fputs(const char* text, FILE* stream)
{
    if (!logged_stream(stream))
        return __real_fputs(text, stream);
    size_t length = strlen(text);
    return length == 0 || logged_write(text, length, 1, stream) == 1 ? 1 : EOF;
}

extern "C" int __wrap_fputc(int byte, FILE* stream)
{
    if (!logged_stream(stream))
        return __real_fputc(byte, stream);
    unsigned char value = static_cast<unsigned char>(byte);
    return logged_write(&value, 1, 1, stream) == 1 ? value : EOF;
}

extern "C" int __wrap_putc(int byte, FILE* stream)
{
    if (!logged_stream(stream))
        return __real_putc(byte, stream);
    return __wrap_fputc(byte, stream);
}

extern "C" int __wrap_vfprintf(FILE* stream, const char* format, va_list arguments)
{
    if (!logged_stream(stream))
        return __real_vfprintf(stream, format, arguments);
    va_list counting;
    va_copy(counting, arguments);
    int length = vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (length <= 0)
        return length;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr)
        return -1;
    vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
    size_t written = logged_write(text, static_cast<size_t>(length), 1, stream);
    free(text);
    return written == 1 ? length : -1;
}

extern "C" int __wrap_fprintf(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = __wrap_vfprintf(stream, format, arguments);
    va_end(arguments);
    return result;
}

extern "C" int __wrap_rename(const char* from, const char* to)
{
    tell_changing("rename", AT_FDCWD, from);
    tell_changing("rename", AT_FDCWD, to);
    if (ends_here())
        _exit(crashed_status);
    int result = __real_rename(from, to);
    if (result == 0 && power_run()) {
        log_folder();
        log_line("rename").name(from).name(to);
    }
    return result;
}

extern "C" int __wrap_renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    tell_changing("rename", from_folder, from);
    tell_changing("rename", to_folder, to);
    if (ends_here())
        _exit(crashed_status);
    name_in_folder from_name(from_folder, from);
    name_in_folder to_name(to_folder, to);
    int result = __real_renameat(from_folder, from, to_folder, to);
    if (result == 0 && power_run()) {
        log_folder();
        log_line("rename").name(from_name.name).name(to_name.name);
    }
    return result;
}

extern "C" int __wrap_unlinkat(int folder, const char* path, int flags)
{
    tell_changing("remove", folder, path);
    if (ends_here())
        _exit(crashed_status);
    name_in_folder name(folder, path);
    int result = __real_unlinkat(folder, path, flags);
    if (result == 0 && power_run()) {
        log_folder();
        log_line("remove").name(name.name);
    }
    return result;
}

extern "C" int __wrap_remove(const char* path)
{
    tell_changing("remove", AT_FDCWD, path);
    if (ends_here())
        _exit(crashed_status);
    int result = __real_remove(path);
    if (result == 0 && power_run()) {
        log_folder();
        log_line("remove").name(path);
    }
    return result;
}

extern "C" int __wrap_ftruncate(int descriptor, off_t length)
{
    if (ends_here())
        _exit(crashed_status);
    int result = __real_ftruncate(descriptor, length);
    if (result == 0 && power_run()) {
        log_folder();
        log_line("cut").name(descriptor_path(descriptor).path).number(length);
    }
    return result;
}

// Commits are no operation of KIT_CRASH_AT: only the power log sees them.
extern "C" int __wrap_fsync(int descriptor)
{
    int result = __real_fsync(descriptor);
    if (result == 0 && power_run())
        log_commit(descriptor);
    return result;
}

extern "C" int __wrap_fdatasync(int descriptor)
{
    int result = __real_fdatasync(descriptor);
    if (result == 0 && power_run())
        log_commit(descriptor);
    return result;
}

extern "C" int __wrap_statvfs(const char* path, struct statvfs* status)
{
    int result = __real_statvfs(path, status);
    const char* blocks = getenv("KIT_TEST_FREE_BLOCKS");
    unsigned long avail = 0;
    unsigned long free = 0;
    if (result == 0 && blocks != nullptr && sscanf(blocks, "%lu,%lu", &avail, &free) == 2) {
        status->f_bavail = avail;
        status->f_bfree = free;
    }
    return result;
}

extern "C" int __wrap_clock_gettime(clockid_t clock, struct timespec* time)
{
    static const char* step_text = getenv("KIT_TEST_CLOCK_STEP");
    static long long read_at = 0;
    if (step_text == nullptr || clock != CLOCK_MONOTONIC)
        return __real_clock_gettime(clock, time);
    read_at += atoll(step_text);
    time->tv_sec = static_cast<time_t>(read_at / 1000);
    time->tv_nsec = static_cast<long>(read_at % 1000 * 1000000);
    return 0;
}

// The masks follow a two-word header: effective, permitted, inheritable.
extern "C" int __wrap_capget(void* header, void* data)
{
    int result = __real_capget(header, data);
    const char* resource = getenv("KIT_TEST_CAP_RESOURCE");
    if (result == 0 && data != nullptr && resource != nullptr) {
        uint32_t* effective = static_cast<uint32_t*>(data);
        const uint32_t bit = 1u << 24;
        *effective = resource[0] == '1' ? (*effective | bit) : (*effective & ~bit);
    }
    return result;
}

