/* A small-model DOS executable: an MZ header of two paragraphs, then the code
   in a segment of its own (at address 0 of it, the start-up first), then the
   constants and data in the next segment, which the heap and the stack share
   with them (DS = SS = ES). The file has no relocations: the start-up finds
   the data segment as CS + code_paragraphs. The BSS follows the data but is
   not in the file. Whatever the program's name ends in, DOS loads a file that
   begins with "MZ" as such an executable. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

/* The stack takes the top of the data segment; the start-up moves it there
   once DOS has given the program its whole segment. Until then it runs on a
   small one just past the data in the file, all that the header asks DOS
   for beyond the file itself, so that DOS always loads the program and the
   start-up can say so when memory is short. */
stack_top = 0xFFFC;
stack_size = 0x2000;
startup_stack = 0x100;

SECTIONS
{
  .header 0 : AT(0) {
    SHORT(0x5A4D)                          /* "MZ" */
    SHORT(file_size % 512)                 /* bytes in the last page */
    SHORT((file_size + 511) / 512)         /* pages of the file */
    SHORT(0)                               /* relocations */
    SHORT(2)                               /* header paragraphs */
    SHORT(startup_stack / 16)              /* paragraphs needed beyond the file */
    SHORT(0xFFFF)                          /* and wanted: all there is */
    SHORT(code_paragraphs)                 /* SS, from the load segment */
    SHORT(startup_sp)                      /* SP */
    SHORT(0)                               /* checksum */
    SHORT(_start)                          /* IP */
    SHORT(0)                               /* CS, from the load segment */
    SHORT(0x1C)                            /* the (empty) relocation table */
    SHORT(0)                               /* overlay */
    LONG(0)
  }

  .text 0 : AT(0x20) {
    KEEP(*(.startup))
    *(.text .text.*)
    . = ALIGN(16);
  }
  code_paragraphs = SIZEOF(.text) / 16;

  /* Address 0 of the data segment holds no object, so that a null pointer
     never equals one; the 16 bytes before the data stay zero in the file. */
  .data 16 : AT(0x20 + SIZEOF(.text) + 16) {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
  }
  file_size = 0x20 + SIZEOF(.text) + 16 + SIZEOF(.data);
  startup_sp = ALIGN(16 + SIZEOF(.data), 16) + startup_stack;

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
  }
  _end = .;

  /* The heap runs from _end to heap_limit. The room left in each segment
     is stated in the link map beside the program's size. */
  heap_limit = stack_top - stack_size;
  code_room = 0x10000 - SIZEOF(.text);
  heap_room = heap_limit - _end;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) }
}

ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit in its 64 KiB segment")
ASSERT(_end <= heap_limit, "the data and the stack do not fit in one 64 KiB segment")
ASSERT(startup_sp <= 0xFFF0, "the start-up stack does not fit in the data segment")
