// Memory and string functions (string.h).
#include "rt.h"

namespace rt {

// The copies, fills and searches are string instructions (see copy_inline
// in rt.h). The same text builds on the host for the unit tests.
void* copy_memory(void* to, const void* from, size_t count)
{
    copy_inline(to, from, count);
    return to;
}

void* move_memory(void* to, const void* from, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    if (d <= s || d >= s + count)
        return copy_memory(to, from, count);
    while (count-- > 0)
        d[count] = s[count];
    return to;
}

__attribute__((noinline)) void* fill_memory(void* to, int value, size_t count)
{
    unsigned char* d = static_cast<unsigned char*>(to);
    uint32_t pattern = static_cast<unsigned char>(value) * 0x01010101u;
    size_t n = count >> 2;
    asm volatile("rep stosl" : "+D"(d), "+c"(n) : "a"(pattern) : "memory");
    n = count & 3;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(pattern) : "memory");
    return to;
}

int compare_memory(const void* a, const void* b, size_t count)
{
    // A repeated compare costs DOSBox one step for each element, a loop
    // several for each byte: whole double words first, then the bytes of
    // the one that differs or of the tail.
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    size_t words = count >> 2;
    if (words != 0) {
        bool equal;
        asm("repe cmpsl" : "=@ccz"(equal), "+S"(x), "+D"(y), "+c"(words) : : "memory");
        if (equal) {
            count &= 3;
        } else {
            x -= 4;
            y -= 4;
            count = 4;
        }
    }
    if (count != 0) {
        bool equal;
        asm("repe cmpsb" : "=@ccz"(equal), "+S"(x), "+D"(y), "+c"(count) : : "memory");
        if (!equal)
            return x[-1] < y[-1] ? -1 : 1;
    }
    return 0;
}

const unsigned char* find_byte(const void* s, int c, size_t count)
{
    if (count == 0)
        return nullptr;
    const unsigned char* p = static_cast<const unsigned char*>(s);
    bool found;
    asm("repne scasb"
        : "=@ccz"(found), "+D"(p), "+c"(count)
        : "a"(c)
        : "memory");
    return found ? p - 1 : nullptr;
}

size_t string_length(const char* s)
{
    const char* p = s;
    size_t n = static_cast<size_t>(-1);
    asm("repne scasb" : "+D"(p), "+c"(n) : "a"(0) : "memory");
    return static_cast<size_t>(p - s) - 1;
}

char* copy_string(char* to, const char* from)
{
    char* d = to;
    while ((*d++ = *from++) != '\0') {
    }
    return to;
}

// Pads with NULs up to count and leaves no terminator when from is longer.
char* copy_string_n(char* to, const char* from, size_t count)
{
    size_t i = 0;
    for (; i < count && from[i] != '\0'; ++i)
        to[i] = from[i];
    for (; i < count; ++i)
        to[i] = '\0';
    return to;
}

// Bytes compare as unsigned char, as the C library's strcmp does.
int compare_strings(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != '\0' && *x == *y) {
        ++x;
        ++y;
    }
    return *x == *y ? 0 : (*x < *y ? -1 : 1);
}

// The terminator counts as part of the string: find_char(s, 0) finds it.
char* find_char(const char* s, int c)
{
    char wanted = static_cast<char>(c);
    for (;; ++s) {
        if (*s == wanted)
            return const_cast<char*>(s);
        if (*s == '\0')
            return nullptr;
    }
}

// The length of the start of s made of bytes not in reject (strcspn).
size_t span_without(const char* s, const char* reject)
{
    size_t n = 0;
    for (; s[n] != '\0'; ++n)
        if (find_char(reject, s[n]) != nullptr)
            break;
    return n;
}

}
