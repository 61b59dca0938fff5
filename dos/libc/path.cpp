// Paths as DOS takes them, and the words of the command line. The programs
// join paths with "/"; DOS's own separator is "\", so every path is turned
// into that before a DOS call.
#include "rt.h"

namespace rt {

bool to_dos_path(char* to, const char* from)
{
    size_t length = string_length(from);
    // The longest path taken is 127 characters, as the terminator needs a byte too.
    if (length == 0 || length >= dos_path_size) {
        rt_errno = length == 0 ? error_file_not_found : error_path_not_found;
        return false;
    }
    for (size_t i = 0; i <= length; ++i)
        to[i] = from[i] == '/' ? '\\' : from[i];
    return true;
}

bool directory_pattern(char* to, const char* directory)
{
    static const char all[] = "*.*";
    if (!to_dos_path(to, directory))
        return false;
    size_t length = string_length(to);
    // to_dos_path refuses an empty name, so length - 1 is a valid index. "C:" becomes "C:*.*",
    // still relative to the drive's current directory.
    bool separated = to[length - 1] == '\\' || to[length - 1] == ':';
    // sizeof all counts the terminator: 123 characters without a separator just fit, 123 + 1 + 4 =
    // 128.
    if (length + (separated ? 0 : 1) + sizeof all > dos_path_size) {
        rt_errno = error_path_not_found;
        return false;
    }
    if (!separated)
        to[length++] = '\\';
    copy_string(to + length, all);
    return true;
}

int split_arguments(char* line, char** words, int max)
{
    int count = 0;
    char* read = line;
    while (count < max) {
        while (*read == ' ' || *read == '\t')
            ++read;
        if (*read == '\0' || *read == '\r')
            break;
        char* word = read;
        // Dropped quotes leave write behind read, never ahead: a"b c"d becomes ab cd.
        char* write = read;
        bool quoted = false;
        while (*read != '\0' && *read != '\r' && (quoted || (*read != ' ' && *read != '\t'))) {
            if (*read == '"')
                quoted = !quoted;
            else
                *write++ = *read;
            ++read;
        }
        // Read before the terminator is stored: without quotes write equals read, and the null
        // would replace the blank and end the scan early.
        bool more = *read != '\0' && *read != '\r';
        *write = '\0';
        if (more)
            ++read;
        words[count++] = word;
    }
    // words needs max + 1 slots.
    words[count] = nullptr;
    return count;
}

}
