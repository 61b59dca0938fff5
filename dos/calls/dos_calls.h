// The DOS services the runtime stands on, one function each. Every call that
// can fail returns 0 or the DOS error code. On DOS these are int 0x21 calls
// (int21.cpp, int21_disk.cpp); the host unit tests link a fake
// (test/fake_dos.cpp).
#ifndef DOS_CALLS_H
#define DOS_CALLS_H

#include <stdint.h>

#include "../libc/rt.h"

namespace dos {

// The disk transfer area filled by find-first and find-next (function 0x4E).
struct find_data {
    uint8_t reserved[21];   // the search state DOS keeps between calls
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];          // 8.3, NUL-terminated, as DOS shows it
} __attribute__((packed));
static_assert(sizeof(find_data) == 43, "the DOS disk transfer area");

enum attribute : uint8_t {
    attribute_hidden = 0x02,
    attribute_system = 0x04,
    attribute_directory = 0x10,
    attribute_device = 0x40,   // find-first on a device's name says so
};

// The access of an open (function 0x3D), and a sharing mode: deny_write
// keeps every other open for writing out while the handle is open, where
// SHARE is loaded (DOS ignores it otherwise).
enum access : uint8_t {
    access_read = 0,
    access_write = 1,
    access_read_write = 2,
    deny_write = 0x20,
};

int open_file(const char* path, uint8_t access, uint16_t* handle);   // 0x3D
// Function 0x3C, which empties a file that stands there, or with only_new
// 0x5B, which fails with 80 (file exists) then. On a device's name either
// may open the device.
int create_file(const char* path, bool only_new, uint16_t* handle);
int close_file(uint16_t handle);                                     // 0x3E
// Function 0x4400: the handle's device information word; bit 7 set, a
// character device. Invalid handle: 6.
int device_info(uint16_t handle, uint16_t* info);
static const uint16_t device_is_character = 0x80;
// Function 0x46: onto refers to handle's file as well (closed first if open).
int force_duplicate(uint16_t handle, uint16_t onto);
int read_file(uint16_t handle, rt::mem_ref to, uint16_t count, uint16_t* done);        // 0x3F
int write_file(uint16_t handle, rt::mem_ref from, uint16_t count, uint16_t* done);     // 0x40
int seek_file(uint16_t handle, int32_t offset, uint8_t origin, int32_t* position);     // 0x42
int delete_file(const char* path);                                   // 0x41
int rename_file(const char* from, const char* to);                   // 0x56
int find_first(const char* pattern, uint8_t attributes, find_data* record); // 0x1A, 0x4E
int find_next(find_data* record);                                    // 0x1A, 0x4F
int allocate(uint16_t paragraphs, uint16_t* segment);                // 0x48
int release(uint16_t segment);                                       // 0x49
[[noreturn]] void terminate(uint8_t status);                         // 0x4C

// The disk.
// Function 0x40 with a count of 0: the file ends at the DOS file pointer.
int end_file_here(uint16_t handle);
// Function 0x36: drive 0 is the current one, 1 is A:. Invalid drive: 15.
int get_free_space(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                   uint16_t* bytes_per_sector);
// Function 0x68: the file's buffers and directory entry to the disk.
int commit_file(uint16_t handle);
// Function 0x0D: every buffer of DOS to the disk.
void reset_disk();
// Function 0x67: room for count handles in the process.
int set_handle_count(uint16_t count);
// Function 0x60: the canonical form of path into out (128 bytes).
int true_name(const char* path, char* out);

// Moves between the program's segment and any other; no DOS call.
void store(rt::mem_ref to, const void* from, uint16_t count);
void load(void* to, rt::mem_ref from, uint16_t count);
void fill(rt::mem_ref to, uint8_t value, uint16_t count);
bool equal(rt::mem_ref a, rt::mem_ref b, uint16_t count);

}

#endif
