#include "decimal_text.h"

namespace {
// "00" to "99": one division by 100 gives two digits, half the divisions of
// one digit at a time.
const char digit_pairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
} // namespace

char* put_decimal(char* at, int32_t value)
{
    // The magnitude as unsigned, so that INT32_MIN has one too.
    uint32_t left = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (value < 0)
        *at++ = '-';
    // The digits go straight to their places, last first: no copy of a
    // reversed text, which the C library would have to move.
    int digits = 1;
    for (uint32_t bound = 10; digits < 10 && left >= bound; bound *= 10)
        ++digits;
    char* end = at + digits;
    char* digit = end;
    while (left >= 100) {
        const char* pair = digit_pairs + 2 * (left % 100);
        left /= 100;
        *--digit = pair[1];
        *--digit = pair[0];
    }
    if (left >= 10) {
        *--digit = digit_pairs[2 * left + 1];
        *--digit = digit_pairs[2 * left];
    } else {
        *--digit = static_cast<char>('0' + left);
    }
    return end;
}

bool add_to_decimal(char* first, char* end, uint32_t step)
{
    uint32_t carry = step;
    for (char* digit = end; carry != 0;) {
        if (digit == first)
            return false;
        --digit;
        uint32_t sum = static_cast<uint32_t>(*digit - '0') + carry;
        carry = sum / 10;
        *digit = static_cast<char>('0' + sum % 10);
    }
    return true;
}

namespace {
// The powers of ten that a uint64_t holds, the greatest first, made by the
// compiler: the table is data, not code in the DOS program's segment.
struct decimal_powers {
    uint64_t at[20];

    constexpr decimal_powers() : at()
    {
        uint64_t power = 1;
        for (int i = 19; i >= 0; --i, power *= 10)
            at[i] = power;
    }
};
constexpr decimal_powers powers_of_ten;
} // namespace

// By subtraction alone: the DOS build has no 64-bit division. Out of line,
// as it is no copy in each caller that the DOS program has room for.
__attribute__((noinline)) void format_count(char* out, uint64_t value)
{
    char* at = out;
    for (uint64_t power : powers_of_ten.at) {
        char digit = '0';
        while (value >= power) {
            value -= power;
            ++digit;
        }
        if (digit != '0' || at != out || power == 1)
            *at++ = digit;
    }
    *at = '\0';
}
