// What makepatch says on standard error besides its file errors: the
// progress line, a refusal, the end of an interrupted run.
#include "refusal.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "host_system.h"
#include "interrupt.h"
#include "patch_format.h"

// ---- The progress line ----------------------------------------------------------

static int progress_shown = -1; // -1: not yet asked whether standard error is a terminal
static bool progress_on_line = false;
// The line shown, so that the bytes of a large file can move its figure.
static const char* progress_doing = "";
static char progress_name[51];
static int progress_percent = -1;

static int percent_of(int32_t done, int32_t total)
{
    return total > 0 ? static_cast<int>((static_cast<int64_t>(done) * 100) / total) : 100;
}

static void print_progress(int percent)
{
    // Every line is as long as the longest: one of another word or name
    // written over it leaves nothing of it behind. The name is cut so that
    // the line stays within a console's width.
    fprintf(stderr, "\r%-11.11s %-50.50s %3d%%", progress_doing, progress_name, percent);
    progress_on_line = true;
    progress_percent = percent;
}

void show_progress(const char* doing, const char* name, int32_t done, int32_t total)
{
    if (progress_shown < 0)
        progress_shown = standard_error_is_terminal() ? 1 : 0;
    if (progress_shown == 0)
        return;
    progress_doing = doing;
    snprintf(progress_name, sizeof progress_name, "%s", name);
    print_progress(percent_of(done, total));
}

void show_file_progress(int32_t done, int32_t size)
{
    if (!progress_on_line)
        return;
    int percent = percent_of(done, size);
    if (percent != progress_percent)
        print_progress(percent);
}

void end_progress()
{
    if (progress_on_line)
        fprintf(stderr, "\r%79s\r", "");
    progress_on_line = false;
}

// ---- The ends of a run -----------------------------------------------------------

static void say_line(const char* format, va_list arguments)
{
    end_progress();
    fflush(stdout);
    fprintf(stderr, "makepatch: ");
    vfprintf(stderr, format, arguments);
    fprintf(stderr, "\n");
}

void say_problem(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say_line(format, arguments);
    va_end(arguments);
}

void refuse(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say_line(format, arguments);
    va_end(arguments);
    exit(1);
}

void stop_if_interrupted()
{
    if (!interrupt_requested())
        return;
    end_progress();
    fflush(stdout);
    fprintf(stderr, "makepatch: interrupted; no patch was written\n");
    exit(interrupted_status);
}
