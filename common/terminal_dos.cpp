// DOS: a standard stream is a terminal where its handle is the console (the
// runtime asks its device word), and the clock is the BIOS's tick count at
// 0040:006C, about 18.2 a second.
#include <dos_disk.h>

#include "progress_line.h"

bool is_terminal(FILE* stream)
{
    return dos_is_console(stream) != 0;
}

uint32_t read_progress_clock()
{
    uint32_t ticks;
    asm volatile("pushw %%es\n\t"
                 "movw $0x40, %%ax\n\t"
                 "movw %%ax, %%es\n\t"
                 "movl %%es:0x6c, %%eax\n\t"
                 "popw %%es"
                 : "=a"(ticks));
    return ticks;
}
