// A stand-in for DOS in the runtime's unit tests: files in memory, handles,
// find-first over a list of names, memory blocks, and a count of the calls
// made, so that a test can tell which operations reach DOS.
#ifndef DOS_FAKE_DOS_H
#define DOS_FAKE_DOS_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake {

struct call_counts {
    int open = 0, create = 0, close = 0, read = 0, write = 0, seek = 0;
    int total() const { return open + create + close + read + write + seek; }
};

extern std::map<std::string, std::string> files;   // DOS path -> content
extern std::vector<std::string> directory_names;    // what find-first/next return
extern std::string last_pattern;                    // the pattern of the last find-first
extern call_counts calls;
extern int fail_next_write;  // nonzero: the next write fails with this code
// Names that open a character device, not a file, as DOS's own devices do
// (NUL and CON after reset); what is written to one is kept in device_output.
extern std::set<std::string> devices;
extern std::string device_output;
// The device word (function 0x4400) of a handle, in place of the one its
// file or device gives: a console's, say, on a standard handle.
extern std::map<uint16_t, uint16_t> device_words;
// The size that find-first and a seek to the end give a file in place of its
// content's: for sizes beyond what a test can hold.
extern std::map<std::string, uint32_t> listed_sizes;
extern uint8_t last_open_access;  // AL of the last open (function 0x3D)
// The handle from which an open looks for a free one: 0, as DOS does,
// unless a test asks for a system that hands out others.
extern uint16_t lowest_handle;
extern size_t write_room;    // bytes a write may still add before the disk is full

// What function 0x36 reports; drives above 3 (C:) are not valid.
struct disk_geometry {
    uint16_t sectors_per_cluster = 4, free_clusters = 1000, bytes_per_sector = 512;
    int last_drive = -1;     // the drive of the last question
};
extern disk_geometry disk;

// The commits of function 0x68: the handle, and what its file held then.
struct commit_record {
    uint16_t handle;
    std::string content;
};
extern std::vector<commit_record> commits;
extern int fail_next_commit;  // nonzero: the next commit fails with this code

// Forgets every file, handle and count, and sets up the standard streams.
// Handles 0 to 4 are open, as DOS leaves them to a program, and an open
// takes the lowest free handle.
void reset();
// The name of what handle refers to, or "" when it is closed.
std::string handle_name(uint16_t handle);
std::string stdout_text();   // what was written to handle 1
void set_stdin(const std::string& text);

}

#endif
