// What makepatch says on standard error besides its file errors: its lines,
// and the refusal that ends a run with one.
#include "refusal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "run_progress.h"

static void say_line_of(const char* format, va_list arguments)
{
    end_progress();
    fflush(stdout);
    fprintf(stderr, "makepatch: ");
    vfprintf(stderr, format, arguments);
    fprintf(stderr, "\n");
}

void say_line(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say_line_of(format, arguments);
    va_end(arguments);
}

void refuse(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say_line_of(format, arguments);
    va_end(arguments);
    exit(1);
}
