// The printf engine. Output goes to a sink in runs of bytes, so that a stream
// takes a whole run at a time.
#include "rt.h"

namespace rt {

namespace {

// The flags, width and precision of one conversion, fresh for each %. A precision below 0 means
// that none was given, which differs from 0: the value 0 prints as 0 with %d and as nothing with
// %.0d.
struct field_format {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
};

// Hands runs to the sink and adds up their lengths for the result of format. The sink gets itself
// as first argument, so that it can reach its own state; what its put does with the bytes has no
// effect on the total.
struct counter {
    format_sink* sink;
    int total;
    void put(const char* text, size_t count)
    {
        if (count > 0)
            sink->put(sink, text, count);
        total += static_cast<int>(count);
    }
    void pad(char c, int count)
    {
        if (count <= 0)
            return;
        // Padding goes out in runs of at most 16 bytes: 40 blanks become 16, 16 and 8.
        char run[16];
        fill_memory(run, c, sizeof run);
        while (count > 0) {
            int now = count < 16 ? count : 16;
            put(run, static_cast<size_t>(now));
            count -= now;
        }
    }
};

// Writes prefix (sign or 0x) and digits within the field that the conversion asks for.
void put_number(counter& out, const field_format& s, const char* prefix, const char* digits,
                int length)
{
    int prefix_length = static_cast<int>(string_length(prefix));
    // For a number the precision is the least count of digits: 42 in %.5d needs 3 zeros. A longer
    // number is never cut.
    int zeros = s.precision > length ? s.precision - length : 0;
    int body = prefix_length + zeros + length;
    int room = s.width > body ? s.width - body : 0;
    // The 0 flag turns the blank room into zeros, which then follow the prefix; the - flag or a
    // precision switches it off. For -42 in %05d the body is 1 + 2 = 3, so the room of 2 moves to
    // zeros and the field reads -0042.
    if (s.zero && !s.left && s.precision < 0) {
        zeros += room;
        room = 0;
    }
    if (!s.left)
        out.pad(' ', room);
    out.put(prefix, static_cast<size_t>(prefix_length));
    out.pad('0', zeros);
    out.put(digits, static_cast<size_t>(length));
    if (s.left)
        out.pad(' ', room);
}

// Text is padded with blanks only, so the 0 flag has no effect here. The caller settles the
// length; precision is not looked at.
void put_text(counter& out, const field_format& s, const char* text, int length)
{
    int room = s.width > length ? s.width - length : 0;
    if (!s.left)
        out.pad(' ', room);
    out.put(text, static_cast<size_t>(length));
    if (s.left)
        out.pad(' ', room);
}

// The digits of value in base, into the end of buffer; returns the first.
char* to_digits(char* end, uint32_t value, unsigned base, bool upper)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    // Runs at least once, so 0 gives one digit. The lowest digit comes first, hence the walk
    // backwards from end. No terminator is written: the length is end minus the result.
    do {
        *--p = set[value % base];
        value /= base;
    } while (value != 0);
    return p;
}

}

// Plain text goes out in whole runs; a % sequence is read as flags, width, precision, length
// letters and conversion, in that order. The arguments must match the conversions, because va_arg
// cannot check them.
int format(format_sink* sink, const char* fmt, va_list args)
{
    counter out{sink, 0};
    while (*fmt != '\0') {
        if (*fmt != '%') {
            const char* run = fmt;
            while (*fmt != '\0' && *fmt != '%')
                ++fmt;
            out.put(run, static_cast<size_t>(fmt - run));
            continue;
        }
        const char* start = fmt++;
        field_format s;
        // Flags may come in any order and repeat. Leading zeros are all taken here, so a width
        // starts with another digit.
        for (;; ++fmt) {
            if (*fmt == '-')
                s.left = true;
            else if (*fmt == '0')
                s.zero = true;
            else if (*fmt == '+')
                s.plus = true;
            else if (*fmt == ' ')
                s.space = true;
            else if (*fmt == '#')
                s.alternate = true;
            else
                break;
        }
        if (*fmt == '*') {
            s.width = va_arg(args, int);
            // A negative width argument means left-aligned: -6 for %*d acts as %-6d.
            if (s.width < 0) {
                s.left = true;
                s.width = -s.width;
            }
            ++fmt;
        } else {
            for (; is_digit(*fmt); ++fmt)
                s.width = s.width * 10 + (*fmt - '0');
        }
        if (*fmt == '.') {
            ++fmt;
            // A point without digits means precision 0. A negative argument for * stays negative
            // and so counts as no precision.
            s.precision = 0;
            if (*fmt == '*') {
                s.precision = va_arg(args, int);
                ++fmt;
            } else {
                for (; is_digit(*fmt); ++fmt)
                    s.precision = s.precision * 10 + (*fmt - '0');
            }
        }
        // The length letters change nothing: the integer conversions below fetch an int or
        // unsigned int either way.
        while (*fmt == 'h' || *fmt == 'l' || *fmt == 'z' || *fmt == 't')
            ++fmt;

        // Enough for 32 bits in both bases: 4294967295 has 10 digits, ffffffff has 8. Sign and
        // prefix are kept apart.
        char digits[12];
        char* end = digits + sizeof digits;
        char conversion = *fmt;
        // After a % at the very end, fmt must stay on the terminator, or the outer loop would run
        // past it.
        if (conversion != '\0')
            ++fmt;
        switch (conversion) {
        case 'd':
        case 'i': {
            int value = va_arg(args, int);
            // Negated as unsigned, because 2147483648, the magnitude of the lowest int, does not
            // fit an int.
            uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value)
                                           : static_cast<uint32_t>(value);
            const char* sign = value < 0 ? "-" : s.plus ? "+" : s.space ? " " : "";
            char* first = s.precision == 0 && value == 0 ? end : to_digits(end, magnitude, 10, false);
            put_number(out, s, sign, first, static_cast<int>(end - first));
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint32_t value = va_arg(args, unsigned int);
            unsigned base = conversion == 'u' ? 10 : 16;
            char* first = s.precision == 0 && value == 0
                              ? end : to_digits(end, value, base, conversion == 'X');
            const char* prefix = s.alternate && base == 16 && value != 0
                                     ? (conversion == 'X' ? "0X" : "0x") : "";
            put_number(out, s, prefix, first, static_cast<int>(end - first));
            break;
        }
        case 'p': {
            uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            // A pointer can be wider than the 32 bits to_digits takes, so it has its own loop and
            // two hex digits of room for each byte.
            char wide[2 * sizeof value + 1];
            char* wide_end = wide + sizeof wide;
            char* p = wide_end;
            do {
                *--p = "0123456789abcdef"[value & 15];
                value >>= 4;
            } while (value != 0);
            put_number(out, s, "0x", p, static_cast<int>(wide_end - p));
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            put_text(out, s, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                text = "(null)";
            int length = 0;
            while (text[length] != '\0' && (s.precision < 0 || length < s.precision))
                ++length;
            put_text(out, s, text, length);
            break;
        }
        case '%':
            out.put("%", 1);
            break;
        default:
            // Not a conversion this library knows: shown as it stands.
            out.put(start, static_cast<size_t>(fmt - start));
            break;
        }
    }
    return out.total;
}

}
