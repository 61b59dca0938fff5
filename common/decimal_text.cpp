#include "decimal_text.h"

char* put_decimal(char* at, int32_t value)
{
    // The magnitude as unsigned, so that INT32_MIN has one too.
    uint32_t left = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (value < 0)
        *at++ = '-';
    // The digits go straight to their places, last first: no copy of a
    // reversed text, which the C library would have to move.
    char* end = at + 1;
    for (uint32_t rest = left; rest >= 10; rest /= 10)
        ++end;
    char* digit = end;
    do {
        *--digit = static_cast<char>('0' + left % 10);
        left /= 10;
    } while (left != 0);
    return end;
}
