// Character classes and case (ctype.h), for the C locale: ASCII only, so a
// byte of 128 or more is in no class and keeps its case.
#include "rt.h"

namespace rt {

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_print(int c) { return c >= ' ' && c < 127; }
bool is_xdigit(int c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int to_upper(int c) { return is_lower(c) ? c - 'a' + 'A' : c; }
int to_lower(int c) { return is_upper(c) ? c - 'A' + 'a' : c; }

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
