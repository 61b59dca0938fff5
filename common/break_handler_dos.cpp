// DOS: the handler of int 0x23 (interrupt_dos.cpp), top-level assembly that
// link-time optimisation would drop, in an ordinary object of its own so
// that the rest of the interrupt code is optimised with its callers.
//
// DS may name a data block's segment, or DOS's own, when DOS raises the
// interrupt; the flag lies in the program's data segment, which follows its
// code (dos/dos.ld).
asm(".text\n"
    ".globl kit_break_handler\n"
    "kit_break_handler:\n"
    "  pushw %ds\n"
    "  pushw %ax\n"
    "  movw %cs, %ax\n"
    "  addw $code_paragraphs, %ax\n"
    "  movw %ax, %ds\n"
    "  movb $1, kit_break_requested\n"
    "  popw %ax\n"
    "  popw %ds\n"
    "  iretw\n");
