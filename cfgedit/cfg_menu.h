// The configuration tool's menu and the reading of the user's answers.
#ifndef CFG_MENU_H
#define CFG_MENU_H

#include <stdio.h>

#include "cfg_record.h"

// Answers share one value space: the option numbers and the letter codes.
enum : int {
    answer_autosave = 1,
    answer_frame_limiter = 2,
    answer_save = 'S',
    answer_quit = 'Q',
    // A number too large for an int: no option, whatever atoi would make of it.
    answer_none = -1,
};

// Shows the options with their states and returns the answer (get_option).
int menu(n2cfg options);
// Flushes standard output, so that the prompt is visible, then reads one
// answer from standard input (read_option).
int get_option();
// One answer line from input; see cfg_menu.cpp for the rule.
int read_option(FILE* input);
// True when the first n characters are all decimal digits (also for n = 0).
bool is_numeric(const char* characters, int n);

#endif
