// The standard handles at the start of a program, made safe by the runtime.
#include <dos_disk.h>

#include "file_system.h"

void guard_standard_streams()
{
    dos_guard_standard_handles();
}
