// Start-up and exit of a .COM program. DOS loads the file at offset 0x100 of
// one segment (CS = DS = ES = SS = the PSP) and jumps to its first byte, which
// the linker script makes _start.
#include <stdlib.h>

#include "../src/dos_calls.h"
#include "../src/rt.h"

extern "C" {
extern char _end[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int rt_argc;
char** rt_argv;
void rt_init(uint32_t stack_pointer);
}

// Clears the BSS (DOS does not), sets up the runtime, runs main and exits
// with its result. The upper halves of ESP matter: the compiled code
// addresses the stack through ESP and EBP.
asm(".section .startup,\"ax\"\n"
    ".globl _start\n"
    "_start:\n"
    "  cld\n"
    // An 8086 keeps flags bits 12-15 set, a 286 in real mode keeps them
    // clear; only a 386 or later lets a program change both ways.
    "  pushfw\n"
    "  popw %cx\n"
    "  movw %cx, %ax\n"
    "  andw $0x0FFF, %ax\n"
    "  pushw %ax\n"
    "  popfw\n"
    "  pushfw\n"
    "  popw %ax\n"
    "  andw $0xF000, %ax\n"
    "  cmpw $0xF000, %ax\n"
    "  je 3f\n"
    "  movw %cx, %ax\n"
    "  orw $0x7000, %ax\n"
    "  pushw %ax\n"
    "  popfw\n"
    "  pushfw\n"
    "  popw %ax\n"
    "  pushw %cx\n"
    "  popfw\n"
    "  testw $0x7000, %ax\n"
    "  jz 3f\n"
    "  movw %ds, %ax\n"
    "  addw $0x1000, %ax\n"
    "  jc 1f\n"
    "  cmpw %ax, 2\n"      // the first segment past our memory, from the PSP
    "  jb 1f\n"
    "  movzwl %sp, %esp\n"
    "  movl $__bss_start, %edi\n"
    "  movl $_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorl %eax, %eax\n"
    "  rep stosb\n"
    "  pushl %esp\n"
    "  calll rt_init\n"
    "  popl %eax\n"
    "  pushl rt_argv\n"
    "  pushl rt_argc\n"
    "  calll main\n"
    "  pushl %eax\n"
    "  calll exit\n"
    "1:\n"
    "  movw $2f, %dx\n"
    "  movb $0x09, %ah\n"
    "  int $0x21\n"
    "  movw $0x4C01, %ax\n"
    "  int $0x21\n"
    "3:\n"
    "  movw $4f, %dx\n"
    "  movb $0x09, %ah\n"
    "  int $0x21\n"
    "  movw $0x4C01, %ax\n"
    "  int $0x21\n"
    "2: .ascii \"Not enough memory\\r\\n$\"\n"
    "4: .ascii \"This program needs a 386 or later.\\r\\n$\"\n"
    ".previous\n");

namespace {

const uint32_t stack_size = 8192;
const uint16_t handle_count = 100;
const unsigned psp_command_line = 0x80;
const unsigned psp_environment = 0x2C;
const unsigned max_arguments = 64;

dos_stream standard_input;
dos_stream standard_output;
dos_stream standard_error;
unsigned char input_buffer[rt::stream_buffer_size];
unsigned char output_buffer[rt::stream_buffer_size];
unsigned char error_buffer[rt::stream_buffer_size];

char command_line[128];
char program_name[rt::dos_path_size];
char* arguments[max_arguments + 1];

uint16_t current_ds()
{
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

unsigned char far_byte(uint16_t segment, uint16_t offset)
{
    unsigned char c;
    dos::load(&c, rt::mem_ref{segment, offset}, 1);
    return c;
}

// DOS 3 and later put the program's path behind the environment strings.
void read_program_name()
{
    uint16_t environment;
    dos::load(&environment, rt::mem_ref{rt::near_segment, psp_environment}, 2);
    if (environment == 0)
        return;
    uint16_t at = 0;
    while (far_byte(environment, at) != 0 || far_byte(environment, at + 1) != 0) {
        if (++at > 0x7FF0)
            return;
    }
    at = static_cast<uint16_t>(at + 4); // the two NULs, then a count of further strings
    for (size_t i = 0; i + 1 < sizeof program_name; ++i, ++at) {
        program_name[i] = static_cast<char>(far_byte(environment, at));
        if (program_name[i] == '\0')
            break;
    }
}

void split_command_line()
{
    // The PSP holds the length of the command tail, then the tail and a CR.
    unsigned char length;
    dos::load(&length, rt::mem_ref{rt::near_segment, psp_command_line}, 1);
    if (length > sizeof command_line - 1)
        length = sizeof command_line - 1;
    dos::load(command_line, rt::mem_ref{rt::near_segment, psp_command_line + 1}, length);
    command_line[length] = '\0';

    read_program_name();
    arguments[0] = program_name;
    rt_argc = 1 + rt::split_arguments(command_line, arguments + 1,
                                      static_cast<int>(max_arguments) - 1);
    rt_argv = arguments;
}

}

void rt_init(uint32_t stack_pointer)
{
    rt::near_segment = current_ds();
    // Give back all memory past our 64 KiB, so that data blocks can have it.
    uint16_t ax = 0x4A00, bx = 0x1000;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "memory", "cc");
    // A process has 20 handles unless it asks for more (DOS 3.3 and later);
    // the patch tool holds every patch file of the folder open at once.
    ax = 0x6700;
    bx = handle_count;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "memory", "cc");

    uintptr_t heap_start = reinterpret_cast<uintptr_t>(_end);
    uintptr_t heap_end = stack_pointer - stack_size;
    if (heap_end > heap_start)
        rt::heap_init(_end, heap_end - heap_start);

    rt::init_stream(&standard_input, 0, rt::can_read | rt::text_mode, input_buffer,
                    sizeof input_buffer);
    rt::init_stream(&standard_output, 1, rt::can_write | rt::text_mode, output_buffer,
                    sizeof output_buffer);
    rt::init_stream(&standard_error, 2, rt::can_write | rt::text_mode | rt::unbuffered,
                    error_buffer, sizeof error_buffer);
    rt_stdin = &standard_input;
    rt_stdout = &standard_output;
    rt_stderr = &standard_error;

    split_command_line();
    for (void (**ctor)() = __init_array_start; ctor < __init_array_end; ++ctor)
        (*ctor)();
}

// Streams still open are flushed; DOS closes their handles.
void exit(int status)
{
    rt::flush_all_streams();
    dos::terminate(static_cast<uint8_t>(status));
}
