#include "cfg_menu.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>

#include "target_limits.h"

int menu(n2cfg options)
{
    printf("\nN2 Upgrade Configuration\n\n");
    printf("%d - Autosave:       %s\n", answer_autosave,
           options.autosave ? "Enabled" : "Disabled");
    printf("%d - Frame Limiter:  %s\n", answer_frame_limiter,
           options.frame_limiter ? "Enabled" : "Disabled");
    printf("%c - Save & Quit\n", answer_save);
    printf("%c - Quit without Saving\n", answer_quit);
    printf("\noption: ");
    return get_option();
}

int get_option()
{
    fflush(stdout);
    return read_option(stdin);
}

// An answer is one line, read up to its line end and consumed whole however
// long it is. The buffer keeps the first work_buffer_size - 1 characters (the
// place of the line end holds the terminator). A line whose characters are
// all digits, counted past the buffer too, is a number: the value of the kept
// characters (0 for an empty line), or answer_none where that value does not
// fit an int. Any other line is the upper-case code of
// its first character. The end of input before a line end counts as "Q", so
// that nothing is saved and the menu is not shown for ever.
int read_option(FILE* input)
{
    static char line[work_buffer_size];
    int kept = 0;
    bool digits_beyond = true;
    for (;;) {
        int c = fgetc(input);
        if (c == EOF)
            return answer_quit;
        if (c == '\n')
            break;
        if (kept < work_buffer_size - 1)
            line[kept++] = static_cast<char>(c);
        else if (c < '0' || c > '9')
            digits_beyond = false;
    }
    line[kept] = '\0';
    if (digits_beyond && is_numeric(line, kept)) {
        int value = 0;
        for (int i = 0; i < kept; ++i) {
            int digit = line[i] - '0';
            if (value > (INT_MAX - digit) / 10)
                return answer_none;
            value = value * 10 + digit;
        }
        return value;
    }
    return toupper(static_cast<unsigned char>(line[0]));
}

bool is_numeric(const char* characters, int n)
{
    for (int i = 0; i < n; ++i) {
        if (characters[i] < '0' || characters[i] > '9')
            return false;
    }
    return true;
}
