// DOS: Ctrl-C and Ctrl-Break reach a program through int 0x23, which DOS
// raises while it serves a call. The program's handler notes the request and
// returns with IRET, which tells DOS to go on with the call instead of ending
// the program. DOS puts the old vector back from the PSP when the program
// ends.
#include "interrupt.h"

#include <stdint.h>

extern "C" volatile uint8_t kit_break_requested;
volatile uint8_t kit_break_requested = 0;

// The handler itself is in break_handler_dos.cpp.
extern "C" void kit_break_handler();

void hold_interrupts()
{
    // Function 0x25 sets the vector of int 0x23 to DS:DX, here the code's
    // segment and the handler's offset in it.
    uint16_t ax = 0x2523;
    uint16_t dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kit_break_handler));
    asm volatile("pushw %%ds\n\t"
                 "pushw %%cs\n\t"
                 "popw %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "+a"(ax), "+d"(dx)
                 :
                 : "memory", "cc");
}

bool interrupt_requested()
{
    return kit_break_requested != 0;
}
