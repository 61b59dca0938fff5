// The standard descriptors at the start of a program on Linux (and the
// host). The system gives each new descriptor the lowest number free: with 1
// closed (`patcher >&-`), the first file opened would become standard output
// and receive the program's lines. The null device takes each closed number
// first, in order.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "file_system.h"

void guard_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != descriptor)
            close(null);
    }
}
