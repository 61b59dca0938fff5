// errno and perror. errno holds the DOS error code of the last failed call, and
// perror shows DOS's own words for it.
#include "rt.h"

extern "C" {
// Holds errno and turns its DOS codes into words. Runtime calls that fail store a code in
// rt_errno; print_error looks it up through error_text and writes the message to rt_stderr.
int rt_errno;
}

namespace rt {

namespace {

struct error_entry {
    uint8_t code;
    const char* text;
};

const error_entry texts[] = {
    {0, "No error"},
    {1, "Invalid function"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {12, "Invalid access code"},
    {13, "Invalid data"},
    {15, "Invalid drive"},
    {16, "Attempt to remove current directory"},
    {17, "Not same device"},
    {18, "No more files"},
    {19, "Disk write-protected"},
    {21, "Drive not ready"},
    {25, "Seek error"},
    {29, "Write fault"},
    {30, "Read fault"},
    {31, "General failure"},
    {32, "Sharing violation"},
    {33, "Lock violation"},
    {39, "Disk full"},
    {80, "File exists"},
    {82, "Cannot make directory entry"},
    {87, "Invalid parameter"},
};

}

const char* error_text(int code)
{
    // A linear search, so the codes may have gaps and need no order; a code without an entry, such
    // as ERANGE (201), falls through to the general text.
    for (const error_entry& e : texts)
        if (e.code == code)
            return e.text;
    return "Unknown error";
}

void print_error(const char* prefix)
{
    // The text is fetched before anything is written, so a write that changes rt_errno cannot
    // change the message.
    const char* text = error_text(rt_errno);
    if (prefix != nullptr && prefix[0] != '\0') {
        write_text(rt_stderr, prefix, string_length(prefix));
        write_text(rt_stderr, ": ", 2);
    }
    write_text(rt_stderr, text, string_length(text));
    write_text(rt_stderr, "\n", 1);
}

}
