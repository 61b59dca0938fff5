// "N2.CFG" as cfgedit reads and writes it: the fuzzer's bytes are the file,
// read and decoded (get_n2cfg), then encoded and written back (save_n2cfg),
// as a menu run that saves at once does.
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "cfg_record.h"
#include "fuzz_support.h"

namespace {

const char cfg_name[] = "N2.CFG";
const size_t record_size = 8;

// The byte the saved record must hold at index, for a file of these bytes.
unsigned expected_byte(const std::string& in, size_t index)
{
    static const unsigned char defaults[record_size] = {0, 0, 1, 2, 0, 0, 0, 0};
    bool read = index < in.size();
    unsigned char found = read ? static_cast<unsigned char>(in[index]) : defaults[index];
    switch (index) {
    case 1: // the flags count as set only for exactly 1
    case 2:
        return found == 1 ? 1 : 0;
    case 3: // carried through
        return found;
    default: // written as 0 whatever the file held
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init("cfg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in(reinterpret_cast<const char*>(data), size);
    fuzz::enter_scratch();
    fuzz::write_file(cfg_name, in);

    auto edit = [] {
        file_info* file = stat_file(cfg_name);
        n2cfg options = get_n2cfg(file, false);
        save_n2cfg(file, options);
        close_file(file);
    };
    fuzz::outcome result = fuzz::run(edit);
    fuzz::folder after = fuzz::read_folder();

    if (after.size() != 1 || after.count(cfg_name) == 0)
        fuzz::fail("cfg: the folder holds %zu files, expected N2.CFG alone", after.size());
    const std::string& out = after[cfg_name];
    if (size > record_size) {
        // "Invalid file size", before anything is written.
        if (!result.exited || result.status != -1)
            fuzz::fail("cfg: a %zu-byte file was not refused", size);
        if (out != in)
            fuzz::fail("cfg: a refused file was changed");
    } else {
        if (result.exited)
            fuzz::fail("cfg: a %zu-byte file ended the run with status %d", size, result.status);
        if (out.size() != record_size)
            fuzz::fail("cfg: the written file is %zu bytes", out.size());
        for (size_t i = 0; i < record_size; ++i) {
            unsigned got = static_cast<unsigned char>(out[i]);
            if (got != expected_byte(in, i))
                fuzz::fail("cfg: byte %zu written as %u, expected %u (file of %zu bytes)", i,
                           got, expected_byte(in, i), size);
        }
        if (!fuzz::output().empty())
            fuzz::fail("cfg: unexpected output '%s'", fuzz::output().c_str());
    }
    fuzz::leave_scratch();
    return 0;
}
