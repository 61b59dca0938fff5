// The DOS services of dos_disk.h as int 0x21 calls.
#include "dos_calls.h"

namespace dos {

int end_file_here(uint16_t handle)
{
    uint16_t ax = 0x4000, bx = handle, cx = 0, dx = 0;
    bool failed;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "memory");
    return failed ? ax : 0;
}

// No carry flag here: AX = 0xFFFF says the drive is not valid.
int get_free_space(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                   uint16_t* bytes_per_sector)
{
    uint16_t ax = 0x3600, bx = 0, cx = 0, dx = drive;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
    if (ax == 0xFFFF)
        return 15;
    *sectors_per_cluster = ax;
    *free_clusters = bx;
    *bytes_per_sector = cx;
    return 0;
}

int commit_file(uint16_t handle)
{
    uint16_t ax = 0x6800, bx = handle;
    bool failed;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+b"(bx) : : "memory");
    return failed ? ax : 0;
}

// AX is an output though the function returns nothing: DOS may leave any
// value there.
void reset_disk()
{
    uint16_t ax = 0x0D00;
    asm volatile("int $0x21" : "+a"(ax) : : "memory");
}

// DS:SI the path, ES:DI the buffer: both in the program's data segment.
int true_name(const char* path, char* out)
{
    uint16_t ax = 0x6000;
    uint16_t si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path));
    uint16_t di = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(out));
    bool failed;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(ax), "+S"(si), "+D"(di)
                 :
                 : "memory", "bx", "cx", "dx");
    return failed ? ax : 0;
}

int set_handle_count(uint16_t count)
{
    uint16_t ax = 0x6700, bx = count;
    bool failed;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+b"(bx) : : "memory");
    return failed ? ax : 0;
}

}
