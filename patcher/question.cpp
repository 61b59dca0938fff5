#include "question.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "progress_line.h"
#include "target_limits.h"

__attribute__((cold)) char get_option(const char* accepted)
{
    char line[work_buffer_size];
    int stored = 0;
    bool last_accepted = false;
    // The prompt stands before the answer is read. A terminal echoes the
    // answer with its line end; an answer from elsewhere leaves the line of
    // the prompt open.
    fflush(stdout);
    if (!is_terminal(stdin))
        hold_progress_line();
    for (;;) {
        int c = getchar();
        if (c == EOF)
            return '\0';
        if (c == '\n') {
            if (last_accepted)
                return line[0];
            stored = 0;
            last_accepted = false;
            continue;
        }
        c = toupper(c);
        // A line longer than the buffer is read to its end but not stored.
        if (stored < work_buffer_size - 1)
            line[stored++] = static_cast<char>(c);
        last_accepted = c != '\0' && strchr(accepted, c) != nullptr;
    }
}

bool get_yesno()
{
    return get_option("YN") == 'Y';
}
