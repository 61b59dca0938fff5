// DOS: Ctrl-C and Ctrl-Break reach a program through int 0x23, which DOS
// raises while it serves a call. The program's handler notes the request and
// returns with IRET, which tells DOS to go on with the call instead of ending
// the program. DOS puts the old vector back from the PSP when the program
// ends.
#include "interrupt.h"

#include <stdint.h>

extern "C" volatile uint8_t kit_break_requested;
volatile uint8_t kit_break_requested = 0;

// DS may name a data block's segment when DOS raises the interrupt; CS is
// always the program's own, which holds the flag.
asm(".text\n"
    ".globl kit_break_handler\n"
    "kit_break_handler:\n"
    "  movb $1, %cs:kit_break_requested\n"
    "  iretw\n");

extern "C" void kit_break_handler();

void hold_interrupts()
{
    // Function 0x25 sets the vector of int 0x23 to DS:DX; DS is the
    // program's segment.
    uint16_t ax = 0x2523;
    uint16_t dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&kit_break_handler));
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx) : : "memory", "cc");
}

bool interrupt_requested()
{
    return kit_break_requested != 0;
}
