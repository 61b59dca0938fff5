// What makepatch says on standard error besides its file errors (refusal.cpp).
#ifndef REFUSAL_H
#define REFUSAL_H

#include <stdint.h>

// How makepatch turns down what a patch or patcher cannot express: one line
// "makepatch: ..." on standard error and exit status 1. Nothing is left
// behind: the proof's exit handler removes what the run made.
[[noreturn]] void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same line without the end of the run: one of several that a refusal
// lists, or why a look at a patch answers no.
void say_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Requests to stop (Ctrl-C and the like) are held for the whole run; the run
// ends at the next of these calls, with status 2 and nothing written.
void stop_if_interrupted();

// The progress of the comparisons: a line on standard error that is kept up
// to date, shown only where standard error is a terminal.
void show_progress(const char* doing, const char* name, int32_t done, int32_t total);
// Moves the figure of the line shown to the bytes done of the file in hand,
// so that a large file does not stand still; nothing when no line is shown.
void show_file_progress(int32_t done, int32_t size);
void end_progress();

#endif
