// What every fuzz target shares: running the kit's code so that its end
// through exit() is an outcome and not the end of the fuzzer, a fresh scratch
// folder per input inside a parent folder of canary files, and the checks
// that the run stayed inside that folder.
//
// The targets are linked with --wrap for exit, malloc, free and fclose (see
// CMakeLists.txt), and with the test builds' fault hooks, whose wraps of
// fopen, freopen, rename and remove and of the file layer's openat, fdopen,
// renameat and unlinkat tell this code of each call (tests/fault_hooks.h).
// While the kit's code runs, they record every block it allocates and every
// stream it opens, and refuse, by aborting, any change to a file outside the
// scratch folder. A block larger than 64 MiB is refused to the code as a
// system with less memory would refuse it.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

namespace fuzz {

struct outcome {
    bool exited; // the code ended through exit()
    int status;  // its status, when it did
};

// Runs body(context) as the kit's code. When the code calls exit(), control
// comes back here: the streams it left open are closed and the blocks it
// still held are freed, since a process would have handed both back to the
// system at that point. When it returns, it must have closed every stream it
// opened; a block it did not free stays for LeakSanitizer to report.
outcome run_code(void (*body)(void*), void* context);

template <class Body> outcome run(Body& body)
{
    return run_code([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// Makes the parent folder and its canary files, and sends what the kit prints
// on standard output to a buffer that output() returns. Call once, from
// LLVMFuzzerInitialize.
void init(const char* target_name);

// Creates a fresh, empty scratch folder and makes it the current directory.
void enter_scratch();
// Checks that no canary was created, changed or removed, deletes the scratch
// folder with everything in it and returns to the directory the fuzzer was
// started in (its corpus paths may be relative).
void leave_scratch();

// What the kit printed on standard output during the last run_code.
const std::string& output();

// The regular files of the current directory (no subfolders), by name.
using folder = std::map<std::string, std::string>;
folder read_folder();
void write_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& name);

// Reports a broken invariant on the fuzzer's error stream and aborts, so that
// the fuzzer keeps the input.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The first difference between two folders, for a report ("" when equal).
std::string folder_difference(const folder& expected, const folder& found);

// Reads the fuzzer's bytes front to back; past the end it yields zeros.
class byte_reader {
public:
    byte_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t number(int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        return value;
    }
    std::string bytes(size_t count)
    {
        std::string out;
        while (count-- > 0 && at_ < size_)
            out.push_back(static_cast<char>(data_[at_++]));
        return out;
    }
    bool empty() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A function of the code's own that its exit() runs first, as atexit would
// have it: what the code keeps in a static that a process would hand back
// at its end, released before run_code frees the blocks.
void at_code_exit(void (*handler)());

// The kit's interrupt_requested (interrupt.h) is wrapped as well: it answers
// true the nth time that it is asked after stop_at_request(n), never for 0,
// which each run_code leaves as it was; requests() counts the questions since
// the last stop_at_request.
void stop_at_request(long n);
long requests();

// The reproducible byte pattern of tests/scenario.py's pattern(), so that the
// seed generator and the targets build the same folders.
std::string pattern(size_t length, uint32_t seed);

} // namespace fuzz

#endif
