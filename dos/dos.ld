/* A .COM program: one segment, loaded at offset 0x100 behind the PSP, with the
   start-up code first. Code, constants and data follow each other; the BSS
   after them is not in the file. The heap and the stack share what is left
   of the 64 KiB. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.startup))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
  }
  _end = .;
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) }
}

/* Leave room for at least 16 KiB of heap and the 8 KiB stack. */
ASSERT(_end <= 0x10000 - 0x6000, "the program does not fit in one 64 KiB segment")
