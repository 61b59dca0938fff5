#include "intent_draft.h"

#include "file_access.h"

// The forms of the lines that a draft holds, byte by byte: 'd' stands for a
// decimal digit, 'h' for a hex digit in lower case, 'n' for a byte of the
// rest of the line (as its writer puts it there) and each in upper case for
// as many more as follow; every other byte for itself, but that LF alone
// ends a line too. The first letter tells the form.
static const char* const line_forms[] = {"apply dD hhhhhhhh nN\r\n", "remove dD hhhhhhhh nN\r\n",
                                         "step nN\r\n"};

// Whether c is a byte that want stands for.
static bool fits(char want, unsigned char c)
{
    bool digit = static_cast<unsigned char>(c - '0') < 10;
    return want == 'd'   ? digit
           : want == 'h' ? digit || static_cast<unsigned char>(c - 'a') < 6
           : want == 'n' ? c != '\r' && c != '\n'
                         : c == want;
}

__attribute__((cold)) bool is_own_draft(const char* path)
{
    file_info* draft = stat_file(path);
    bool own = draft->kind == kind_regular && try_open_file(draft, "rb");
    const char* form = nullptr; // where the next byte stands in its line's form; null: a new line
    bool zeros = false;
    unsigned char c;
    while (own && read_from_file(draft, &c, 1)) {
        if (zeros || c == 0) {
            own = c == 0;
            zeros = true;
            continue;
        }
        if (form == nullptr)
            form = line_forms[c == 'a' ? 0 : c == 'r' ? 1 : 2];
        char want = *form;
        bool more = want == 'D' || want == 'N';
        if (more && fits(static_cast<char>(want | 0x20), c))
            continue;
        if (more)
            want = *++form;
        if (want == '\r' && c == '\n')
            want = *++form;
        own = fits(want, c);
        form = *++form != '\0' ? form : nullptr;
    }
    close_file(draft);
    return own;
}
