// Character classes and case, for the C locale: ASCII only, so a byte of 128
// or more is in no class and keeps its case.
#include "rt.h"

namespace rt {

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
int to_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// atoi: leading white space, an optional sign, then digits up to the first
// other character. Too many digits wrap around instead of trapping.
int parse_int(const char* s)
{
    while (is_space(static_cast<unsigned char>(*s)))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    unsigned int value = 0;
    for (; is_digit(*s); ++s)
        value = value * 10u + static_cast<unsigned int>(*s - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

}
