// Start-up and exit of a small-model program (dos.ld). DOS loads the file
// behind the PSP and starts _start with CS the code's segment, SS:SP a small
// stack in the data segment and DS = ES = the PSP.
#include <stdlib.h>

#include "dos_calls.h"
#include "../libc/rt.h"

extern "C" {
extern char _end[];
extern char heap_limit[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int rt_argc;
char** rt_argv;
void rt_init(uint32_t psp);
}

// Checks for a 386, takes the program's whole data segment and gives the rest
// of its memory back to DOS (data blocks live there), moves the stack to the
// top of the data segment, clears the BSS (DOS does not), sets up the runtime,
// runs main and exits with its result. The upper halves of ESP matter: the
// compiled code addresses the stack through ESP and EBP. Until DS is the data
// segment, the messages are printed from the code segment.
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
    // The block from the PSP to the end of the data segment, sized with
    // function 0x4A on the PSP's segment (ES).
    "  movw %cs, %bx\n"
    "  addw $code_paragraphs + 0x1000, %bx\n"
    "  jc 1f\n"
    "  movw %es, %dx\n"
    "  subw %dx, %bx\n"
    "  movb $0x4A, %ah\n"
    "  int $0x21\n"
    "  jc 1f\n"
    "  movw %es, %dx\n"
    "  movw %cs, %ax\n"
    "  addw $code_paragraphs, %ax\n"
    "  movw %ax, %ss\n"          // no interrupt before the next instruction
    "  movl $stack_top, %esp\n"
    "  movw %ax, %ds\n"
    "  movw %ax, %es\n"
    "  movl $__bss_start, %edi\n"
    "  movl $_end, %ecx\n"
    "  subl %edi, %ecx\n"
    "  xorl %eax, %eax\n"
    "  rep stosb\n"
    "  movzwl %dx, %edx\n"
    "  pushl %edx\n"
    "  calll rt_init\n"
    "  popl %eax\n"
    "  pushl rt_argv\n"
    "  pushl rt_argc\n"
    "  calll main\n"
    "  pushl %eax\n"
    "  calll exit\n"
    "1:\n"
    "  movw $2f, %dx\n"
    "  jmp 5f\n"
    "3:\n"
    "  movw $4f, %dx\n"
    "5:\n"
    "  pushw %cs\n"
    "  popw %ds\n"
    "  movb $0x09, %ah\n"
    "  int $0x21\n"
    "  movw $0x4CFF, %ax\n"
    "  int $0x21\n"
    "2: .ascii \"Not enough memory\\r\\n$\"\n"
    "4: .ascii \"This program needs a 386 or later.\\r\\n$\"\n"
    ".previous\n");

namespace {

const unsigned psp_command_line = 0x80;
const unsigned psp_environment = 0x2C;
const unsigned max_arguments = 64;

dos_stream standard_input;
dos_stream standard_output;
dos_stream standard_error;
unsigned char input_buffer[rt::stream_buffer_size];
unsigned char output_buffer[rt::output_buffer_size];
unsigned char error_buffer[rt::stream_buffer_size];

uint16_t psp_segment;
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
    dos::load(&environment, rt::mem_ref{psp_segment, psp_environment}, 2);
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
    dos::load(&length, rt::mem_ref{psp_segment, psp_command_line}, 1);
    if (length > sizeof command_line - 1)
        length = sizeof command_line - 1;
    dos::load(command_line, rt::mem_ref{psp_segment, psp_command_line + 1}, length);
    command_line[length] = '\0';

    read_program_name();
    arguments[0] = program_name;
    rt_argc = 1 + rt::split_arguments(command_line, arguments + 1,
                                      static_cast<int>(max_arguments) - 1);
    rt_argv = arguments;
}

}

void rt_init(uint32_t psp)
{
    rt::near_segment = current_ds();
    psp_segment = static_cast<uint16_t>(psp);
    rt::heap_init(_end, static_cast<size_t>(heap_limit - _end));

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
