// The progress line: where standard output is a terminal, a long piece of
// work (the survey of a patch, a check before a walk, a walk) shows the share
// of it done on one line under what the program has printed (" 42%"), kept
// up to date at most a few times a second. The share counts bytes of work:
// the bytes of the patch walked, and those that a copy moves. Within one
// line's life the figure never goes back. The line is erased (a carriage
// return, blanks over it, a carriage return) before anything else is printed
// on standard output or standard error (print_output and put_output_line in
// output_line.h do it, and the file layer's error paths), and when the work
// ends. Where standard output is a file or a pipe nothing of it is written,
// and each call below costs one test.
#ifndef PROGRESS_LINE_H
#define PROGRESS_LINE_H

#include <stdint.h>

#include "file_access.h"

// The work is counted in units of 256 bytes, so that 32 bits hold it (the
// DOS build has no 64-bit division).
struct progress_state {
    bool on;       // a line's life, on a terminal
    bool shown;    // its text stands on the terminal
    // What was printed last does not end its line, across lives: no update.
    bool mid_line;
    file_info* walked;   // the patch whose position counts
    int32_t position;    // its position last seen by update_progress_line
    uint32_t updated_at; // the clock at the last update
    uint32_t total;      // the work of the line's life
    uint32_t base;       // the work of the walks before the one in hand
    uint32_t moved;      // what other work has moved (copies)
    uint32_t done;       // never less than before
    uint32_t planned;    // what plan_progress_work announced for the next line
};
extern progress_state progress_line;

inline uint32_t progress_units(int32_t bytes)
{
    return static_cast<uint32_t>(bytes) >> 8;
}

// Begins a line's life over walks walks of the patch walked and then one of
// then_walked (or none), each the patch's recorded size of work, and the
// work planned for it (plan_progress_work). Whether standard output is a
// terminal is asked anew each time: makepatch diverts it while its proof
// runs patcher's walks.
void start_progress_line(file_info* walked, int32_t walks, file_info* then_walked);
// The next walk of the line's life, over walked: the walk before counts as
// done whole.
void walk_progress_line(file_info* walked);
// The work that the next line will do beyond its walks, announced by the
// check before it: the bytes that the apply's copies move. (Only an apply's
// check announces any, and the apply's line comes next.)
inline void plan_progress_work(int32_t bytes)
{
    progress_line.planned += progress_units(bytes);
}
// The file layer's reads that fetch bytes from the system call this: where
// file is the patch walked, its position counts; the line is updated when it
// is due.
void update_progress_line(file_info* file);
inline void note_progress_read(file_info* file)
{
    if (progress_line.on)
        update_progress_line(file);
}
// Bytes moved by work other than the walk (a copy's chunk).
void note_progress_bytes(int32_t bytes);
// Ends the line's life and erases it.
void end_progress_line();
// Erases the line where it is shown, before other output; the life goes on,
// and the next update draws it again.
void erase_progress_line();
// What was printed last does not end its line (print_output, or a question
// whose answer came from elsewhere than a terminal, which echoes it with its
// line end): the line is not drawn over it until the next output.
inline void hold_progress_line()
{
    progress_line.mid_line = true;
}

// What each system gives (terminal_<system>.cpp): whether a standard stream
// is a terminal (a console on Windows and DOS), and a clock that never goes
// back, in ticks of which progress_update_ticks (target_limits.h) pass
// between two updates.
bool is_terminal(FILE* stream);
uint32_t read_progress_clock();

#endif
