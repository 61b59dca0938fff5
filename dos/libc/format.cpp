// The printf engine. Output goes to a sink in runs of bytes, so that a stream
// takes a whole run at a time.
#include "rt.h"

namespace rt {

namespace {

// Turns a printf format and its arguments into runs of bytes for a format_sink. The format
// function walks the text once: literal runs and plain %s, %d and %u go straight to a counter,
// while conversions with flags, width or precision are parsed into a field_format and padded by
// put_number or put_text. The counter gathers bytes in its stage and passes them on when the next
// run does not fit, so a last flush has to come before the total is returned.
struct field_format {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    // -1 stands for no precision given, which differs from 0: %.0d of the value 0 prints no digits
    // at all.
    int precision = -1;
};

// What a call produces is gathered here and handed to the sink in as few
// runs as fit: one for a line of the programs' size.
struct counter {
    format_sink* sink;
    // Counts bytes as they are accepted, staged or not, so flush must leave it alone.
    int total;
    size_t held;
    char stage[128];

    void flush()
    {
        if (held > 0)
            sink->put(sink, stage, held);
        held = 0;
    }
    void put(const char* text, size_t count)
    {
        // held stays within the stage size, so the subtraction cannot wrap. With 120 bytes held, a
        // run of 8 still fits and one of 9 goes to put_long.
        if (count <= sizeof stage - held) {
            total += static_cast<int>(count);
            copy_inline(stage + held, text, count);
            held += count;
        } else {
            put_long(text, count);
        }
    }
    // A run that does not fit beside what is held.
    __attribute__((noinline, cold)) void put_long(const char* text, size_t count)
    {
        // What is held has to leave first, or the new run would overtake it.
        flush();
        // A run larger than the whole stage goes to the sink uncopied. A smaller one returns to
        // put, which now finds the stage empty and takes it, so the two calls cannot recurse
        // further.
        if (count > sizeof stage) {
            total += static_cast<int>(count);
            sink->put(sink, text, count);
        } else {
            put(text, count);
        }
    }
    __attribute__((noinline, cold)) void pad(char c, int count)
    {
        // A count of zero or less writes nothing. 200 characters into an empty stage go as 128, a
        // flush, then 72.
        while (count > 0) {
            if (held == sizeof stage)
                flush();
            size_t room = sizeof stage - held;
            size_t now = static_cast<size_t>(count) < room ? static_cast<size_t>(count) : room;
            fill_memory(stage + held, c, now);
            held += now;
            total += static_cast<int>(now);
            count -= static_cast<int>(now);
        }
    }
};

// Writes prefix (sign or 0x) and digits within the field that the conversion asks for.
void put_number(counter& out, const field_format& s, const char* prefix, const char* digits,
                int length)
{
    int prefix_length = static_cast<int>(string_length(prefix));
    // Precision is the least number of digits. For %8.4d of -42 the length is 2, zeros 2, body 5
    // and room 3, giving three spaces and then -0042.
    int zeros = s.precision > length ? s.precision - length : 0;
    int body = prefix_length + zeros + length;
    int room = s.width > body ? s.width - body : 0;
    // The zero flag turns the padding into zeros behind the sign: %06d of -42 gives -00042. Left
    // alignment or a given precision overrides it.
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

void put_text(counter& out, const field_format& s, const char* text, int length)
{
    // The caller has already applied any precision to length; the zero flag plays no part, so text
    // is padded with spaces.
    int room = s.width > length ? s.width - length : 0;
    if (!s.left)
        out.pad(' ', room);
    out.put(text, static_cast<size_t>(length));
    if (s.left)
        out.pad(' ', room);
}

// The digits of value in base, into the end of buffer; returns the first.
char* to_decimal(char* end, uint32_t value)
{
    // Digits come out lowest first, so they are stored backwards from end, with no terminator.
    // Testing after the first digit makes the value 0 print as one 0.
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

char* to_digits(char* end, uint32_t value, unsigned base, bool upper)
{
    if (base == 10)
        return to_decimal(end, value);
    // Any base other than 10 is handled as 16, four bits to a digit.
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    do {
        *--p = set[value & 15];
        value >>= 4;
    } while (value != 0);
    return p;
}

}

int format(format_sink* sink, const char* fmt, va_list args)
{
    counter out;
    out.sink = sink;
    out.total = 0;
    out.held = 0;
    // No conversion reads past the terminator, so the text ends at text_end.
    const char* text_end = fmt + string_length(fmt);
    while (fmt < text_end) {
        if (*fmt != '%') {
            const char* percent = reinterpret_cast<const char*>(
                find_byte(fmt, '%', static_cast<size_t>(text_end - fmt)));
            const char* stop = percent != nullptr ? percent : text_end;
            out.put(fmt, static_cast<size_t>(stop - fmt));
            fmt = stop;
            continue;
        }
        // The common forms first, without flags, width or precision: %s,
        // %d, %u and the same with l.
        const char* letter = fmt[1] == 'l' ? fmt + 2 : fmt + 1;
        // A lone % at the end leaves letter on the terminator, so nothing matches here and the
        // general path deals with it.
        if (*letter == 's') {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                text = "(null)";
            out.put(text, string_length(text));
            fmt = letter + 1;
            continue;
        }
        if (*letter == 'd' || *letter == 'u') {
            // Ten digits and a sign are the longest result, so 12 bytes are enough.
            char digits[12];
            char* end = digits + sizeof digits;
            char* first;
            if (*letter == 'd') {
                // int and long are both 32 bits wide on this target, so %ld can be fetched as an
                // int.
                int value = va_arg(args, int);
                // Negating as unsigned keeps the lowest int defined: -2147483648 gives the
                // magnitude 2147483648.
                first = to_decimal(end, value < 0 ? 0u - static_cast<uint32_t>(value)
                                                  : static_cast<uint32_t>(value));
                if (value < 0)
                    *--first = '-';
            } else {
                first = to_decimal(end, va_arg(args, unsigned int));
            }
            out.put(first, static_cast<size_t>(end - first));
            fmt = letter + 1;
            continue;
        }
        // Kept so that an unknown conversion can be shown from its % onwards.
        const char* start = fmt++;
        field_format s;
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
            // A negative width argument means left alignment: -6 becomes width 6 with the left
            // flag.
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
            // A point with no digits after it counts as precision 0.
            s.precision = 0;
            if (*fmt == '*') {
                // A negative argument acts as no precision, since the later tests look for a value
                // below 0.
                s.precision = va_arg(args, int);
                ++fmt;
            } else {
                for (; is_digit(*fmt); ++fmt)
                    s.precision = s.precision * 10 + (*fmt - '0');
            }
        }
        while (*fmt == 'h' || *fmt == 'l' || *fmt == 'z' || *fmt == 't')
            ++fmt;

        char digits[12];
        char* end = digits + sizeof digits;
        char conversion = *fmt;
        // At the end of the text fmt stays on the terminator, so the outer loop stops there.
        if (conversion != '\0')
            ++fmt;
        switch (conversion) {
        case 'd':
        case 'i': {
            int value = va_arg(args, int);
            uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value)
                                           : static_cast<uint32_t>(value);
            const char* sign = value < 0 ? "-" : s.plus ? "+" : s.space ? " " : "";
            // With first equal to end the length is 0, and put_number writes only the sign and
            // padding.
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
            // Two hex digits for each byte of the pointer always fit.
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
            // The length is passed as 1, so a NUL character is written and counted too.
            put_text(out, s, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                text = "(null)";
            int length;
            if (s.precision < 0) {
                length = static_cast<int>(string_length(text));
            } else {
                // The search stops at the precision, so text of that length needs no terminator:
                // %.3s reads at most three bytes.
                const unsigned char* nul =
                    find_byte(text, 0, static_cast<size_t>(s.precision));
                length = nul != nullptr ? static_cast<int>(reinterpret_cast<const char*>(nul) - text)
                                        : s.precision;
            }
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
    out.flush();
    return out.total;
}

}
