#include "fuzz_support.h"

#include "../fault_hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern "C" {
void* __real_malloc(size_t size);
void __real_free(void* block);
int __real_fclose(FILE* stream);
[[noreturn]] void __real_exit(int status);
}

namespace {

// What the kit's code holds while it runs. The tables are fixed arrays, so
// that recording never allocates; a run that holds more at once than they
// take is reported rather than half tracked.
const size_t max_blocks = 4096;
const size_t max_block_size = 64u << 20;
const size_t max_streams = 256;
void* blocks[max_blocks];
size_t block_count = 0;
FILE* streams[max_streams];
size_t stream_count = 0;
bool tracking = false;

jmp_buf* exit_target = nullptr;
int exit_status = 0;

int report_fd = 2;
int output_fd = -1;
std::string last_output;
char stdout_buffer[BUFSIZ];

std::string start_dir;    // where the fuzzer was started: its paths are relative to it
std::string root;         // the parent folder
std::string scratch;      // root + "/game"
fuzz::folder canaries;    // the parent folder's files as made by init

// Vacated slots are cleared: a stale pointer in a table would make a leaked
// block look reachable to LeakSanitizer.
void forget_block(void* block)
{
    for (size_t i = block_count; i-- > 0;) {
        if (blocks[i] == block) {
            blocks[i] = blocks[--block_count];
            blocks[block_count] = nullptr;
            return;
        }
    }
}

void forget_all_blocks()
{
    memset(blocks, 0, sizeof blocks);
    block_count = 0;
}

void remember_block(void* block)
{
    if (block_count == max_blocks)
        fuzz::fail("fuzz: the code holds more than %zu blocks at once", max_blocks);
    blocks[block_count++] = block;
}

void remember_stream(FILE* stream)
{
    if (stream_count == max_streams)
        fuzz::fail("fuzz: the code holds more than %zu streams at once", max_streams);
    streams[stream_count++] = stream;
}

void forget_stream(FILE* stream)
{
    for (size_t i = stream_count; i-- > 0;) {
        if (streams[i] == stream) {
            streams[i] = streams[--stream_count];
            streams[stream_count] = nullptr;
            return;
        }
    }
}

// True when the path, taken relative to the scratch folder (the current
// directory while the code runs), names the folder or something inside it.
// Decided on the text alone: the scratch folder holds no links.
bool inside_scratch(const char* path)
{
    if (path[0] == '/')
        return strncmp(path, scratch.c_str(), scratch.size()) == 0 &&
               (path[scratch.size()] == '\0' ||
                (path[scratch.size()] == '/' && inside_scratch(path + scratch.size() + 1)));
    int depth = 0;
    const char* at = path;
    while (*at != '\0') {
        const char* end = strchr(at, '/');
        size_t length = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        if (length == 2 && at[0] == '.' && at[1] == '.') {
            if (--depth < 0)
                return false;
        } else if (!(length == 0 || (length == 1 && at[0] == '.'))) {
            ++depth;
        }
        at += length;
        if (*at == '/')
            ++at;
    }
    return true;
}

void guard(const char* operation, const char* path)
{
    if (tracking && !inside_scratch(path))
        fuzz::fail("fuzz: %s of '%s' outside the scratch folder", operation, path);
}

// The guard of a name within a folder descriptor (the file layer's calls):
// the folder's path with the name joined.
void guard_in(const char* operation, int folder, const char* path)
{
    if (!tracking || folder == AT_FDCWD || path[0] == '/') {
        guard(operation, path);
        return;
    }
    char link[64];
    char name[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    ssize_t length = readlink(link, name, sizeof name - 1);
    if (length <= 0)
        fuzz::fail("fuzz: %s of '%s' in a folder of no path", operation, path);
    name[length] = '\0';
    std::string full = std::string(name) + "/" + path;
    guard(operation, full.c_str());
}

fuzz::folder read_files(const std::string& dir, const char* except)
{
    fuzz::folder files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (except != nullptr && name == except)
            continue;
        if (entry.is_regular_file())
            files[name] = fuzz::read_file(entry.path().string());
        else
            files[name] = "<not a regular file>";
    }
    return files;
}

// The fault hooks' wraps of the calls that open and change files tell these
// (fault_hooks.h); they act only while the kit's code runs.
void watch_opened(FILE* stream)
{
    if (tracking)
        remember_stream(stream);
}

const hooked_call_watch code_watch = {guard_in, watch_opened, forget_stream};

void remove_root()
{
    if (!root.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
}

} // namespace

namespace {
void (*exit_handler)() = nullptr;
} // namespace

extern "C" {

void* __wrap_malloc(size_t size)
{
    // A patch may ask for blocks of up to 2 GiB (a record's data, the part of
    // a file a truncation keeps). This machine would give them; a smaller one
    // would not, and the code must then end cleanly, which is what a refusal
    // here exercises without the fuzzer running out of memory.
    if (tracking && size > max_block_size)
        return nullptr;
    void* block = __real_malloc(size);
    if (tracking && block != nullptr)
        remember_block(block);
    return block;
}

void __wrap_free(void* block)
{
    if (block != nullptr && block_count > 0)
        forget_block(block);
    __real_free(block);
}

int __wrap_fclose(FILE* stream)
{
    forget_stream(stream);
    return __real_fclose(stream);
}

void __wrap_exit(int status)
{
    if (exit_target != nullptr && exit_handler != nullptr)
        exit_handler();
    if (exit_target != nullptr) {
        jmp_buf* target = exit_target;
        exit_target = nullptr;
        exit_status = status;
        longjmp(*target, 1);
    }
    __real_exit(status);
}

} // extern "C"

namespace {
long stop_request = 0;
long requests_made = 0;
} // namespace

// interrupt_requested() of interrupt.h, wrapped by its C++ name.
extern "C" bool __wrap__Z19interrupt_requestedv()
{
    ++requests_made;
    return stop_request != 0 && requests_made == stop_request;
}

namespace fuzz {

void at_code_exit(void (*handler)())
{
    exit_handler = handler;
}

void stop_at_request(long n)
{
    stop_request = n;
    requests_made = 0;
}

long requests()
{
    return requests_made;
}


outcome run_code(void (*body)(void*), void* context)
{
    outcome result = {false, 0};
    fflush(stdout);
    int saved_stdout = dup(1);
    if (ftruncate(output_fd, 0) != 0 || lseek(output_fd, 0, SEEK_SET) != 0 ||
        dup2(output_fd, 1) < 0)
        fail("fuzz: cannot capture standard output");

    jmp_buf target;
    forget_all_blocks();
    stream_count = 0;
    if (setjmp(target) == 0) {
        exit_target = &target;
        tracking = true;
        body(context);
        tracking = false;
        exit_target = nullptr;
        if (stream_count != 0)
            fail("fuzz: the code returned with %zu stream(s) still open", stream_count);
        // What it did not free stays unreferenced here, for LeakSanitizer.
        forget_all_blocks();
    } else {
        tracking = false;
        result.exited = true;
        result.status = exit_status;
        while (stream_count > 0)
            __wrap_fclose(streams[stream_count - 1]);
        while (block_count > 0)
            __wrap_free(blocks[block_count - 1]);
    }

    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    off_t length = lseek(output_fd, 0, SEEK_END);
    last_output.assign(static_cast<size_t>(length), '\0');
    if (length > 0 && pread(output_fd, &last_output[0], static_cast<size_t>(length), 0) != length)
        fail("fuzz: cannot read back standard output");
    return result;
}

void init(const char* target_name)
{
    // The stream buffer is given here, before any output, so that the
    // allocation glibc would make on the first printf is not the code's.
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    report_fd = dup(2);
    // Kept large, so that keeping the output allocates nothing per input
    // (the fuzzer counts allocations to find leaks).
    last_output.reserve(1 << 20);
    output_fd = memfd_create("kit-fuzz-stdout", 0);
    if (report_fd < 0 || output_fd < 0)
        fail("fuzz: cannot set up the output streams");
    watch_hooked_calls(&code_watch);

    start_dir = std::filesystem::current_path().string();
    std::string templ = std::string("/tmp/kit-fuzz-") + target_name + "-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr)
        fail("fuzz: cannot make the parent folder");
    root = templ;
    scratch = root + "/game";
    atexit(remove_root);

    // Canaries carry the names that a patch or the tools would aim at.
    static const char* const names[] = {"CANARY", "PLAYER", "MAPX00", "MONX00", "N2.CFG",
                                        "GAME.EXE", "FUZZ.PAT", "A", "B", "C"};
    for (const char* name : names) {
        std::ofstream(root + "/" + name, std::ios::binary) << "canary " << name << "\n";
    }
    canaries = read_files(root, nullptr);
}

void enter_scratch()
{
    if (mkdir(scratch.c_str(), 0755) != 0 || chdir(scratch.c_str()) != 0)
        fail("fuzz: cannot make the scratch folder %s", scratch.c_str());
}

void leave_scratch()
{
    if (chdir(root.c_str()) != 0)
        fail("fuzz: cannot return to %s", root.c_str());
    folder found = read_files(root, "game");
    std::string difference = folder_difference(canaries, found);
    if (!difference.empty())
        fail("fuzz: outside the scratch folder, %s", difference.c_str());
    std::error_code error;
    std::filesystem::remove_all(scratch, error);
    if (error)
        fail("fuzz: cannot remove %s", scratch.c_str());
    if (chdir(start_dir.c_str()) != 0)
        fail("fuzz: cannot return to %s", start_dir.c_str());
}

const std::string& output()
{
    return last_output;
}

folder read_folder()
{
    return read_files(".", nullptr);
}

void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("fuzz: cannot write %s", name.c_str());
}

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fail(const char* format, ...)
{
    // The fuzzer writes the input out after the abort: that is not the code.
    tracking = false;
    exit_target = nullptr;
    va_list arguments;
    va_start(arguments, format);
    vdprintf(report_fd, format, arguments);
    va_end(arguments);
    dprintf(report_fd, "\n");
    abort();
}

std::string folder_difference(const folder& expected, const folder& found)
{
    for (const auto& [name, bytes] : expected) {
        auto other = found.find(name);
        if (other == found.end())
            return "'" + name + "' is gone";
        if (other->second != bytes) {
            size_t at = 0;
            while (at < bytes.size() && at < other->second.size() &&
                   bytes[at] == other->second[at])
                ++at;
            std::ostringstream text;
            text << "'" << name << "' changed at byte " << at << " (length " << bytes.size()
                 << " -> " << other->second.size() << ")";
            return text.str();
        }
    }
    for (const auto& entry : found) {
        if (expected.count(entry.first) == 0)
            return "'" + entry.first + "' appeared";
    }
    return "";
}

std::string pattern(size_t length, uint32_t seed)
{
    std::string out(length, '\0');
    uint32_t state = seed != 0 ? seed : 1;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<char>((state >> 16) & 0xFF);
    }
    return out;
}

} // namespace fuzz
