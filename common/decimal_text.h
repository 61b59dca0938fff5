// Numbers as text without printf: for the lines that a run prints once per
// record, where printf parses its format on every call, which costs a patch
// of 100,000 records more than its walks of the patch do; and for counts of
// 64 bits, which the DOS build cannot divide.
#ifndef DECIMAL_TEXT_H
#define DECIMAL_TEXT_H

#include <stdint.h>

// The most characters that put_decimal writes: a sign and ten digits.
static const int decimal_text_length = 11;

// Writes value at `at` as printf's "%ld" writes it (a '-' for a negative
// value, no other sign, no padding, no terminator) and returns the place
// right behind it.
char* put_decimal(char* at, int32_t value);

// Adds step to the digits [first, end) of a number that put_decimal wrote
// there, in place, when the sum has as many digits: the lines of a run
// mostly show offsets a little past the one before. False, with the digits
// undefined, when the sum needs one more digit.
bool add_to_decimal(char* first, char* end, uint32_t step);

// value in decimal, in full, NUL-terminated; out holds at least 21 bytes.
void format_count(char* out, uint64_t value);

// The ending of a count's noun in the programs' lines: "s" but for one.
inline const char* plural(long count)
{
    return count == 1 ? "" : "s";
}

#endif
