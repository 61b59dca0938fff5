// The free space of a drive on Linux (and the host): statvfs. The blocks that
// a file system keeps back for its administrator count only for a process
// that may use them, one with CAP_SYS_RESOURCE in effect; for any other,
// root without it too, the free blocks are those left to every user.
#include <stdint.h>
#include <sys/statvfs.h>

#include "file_system.h"

// The kernel's call for a process's capabilities, declared here as the
// kernel takes it: a header naming the version of the layout and the
// process (0 for this one), and two sets of three 32-bit masks.
extern "C" int capget(void* header, void* data);

namespace {

struct capability_header {
    uint32_t version;
    int pid;
};

struct capability_data {
    uint32_t effective;
    uint32_t permitted;
    uint32_t inheritable;
};

const uint32_t capability_version_3 = 0x20080522;
const int sys_resource = 24;

bool may_use_reserve()
{
    capability_header header = {capability_version_3, 0};
    capability_data data[2] = {};
    if (capget(&header, data) != 0)
        return false;
    return (data[sys_resource / 32].effective & (1u << (sys_resource % 32))) != 0;
}

} // namespace

bool get_disk_space(const char* path, disk_space* space)
{
    struct statvfs status;
    if (statvfs(path, &status) != 0)
        return false;
    uint64_t unit = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
    if (unit == 0 || unit > UINT32_MAX)
        unit = 1;
    uint64_t blocks = may_use_reserve() ? status.f_bfree : status.f_bavail;
    space->free_bytes = blocks * unit;
    space->unit = static_cast<uint32_t>(unit);
    return true;
}
