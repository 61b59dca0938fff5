#include "exclude_pattern.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "file_access.h"
#include "refusal.h"

static bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

static bool same_letter(char a, char b)
{
    return toupper(static_cast<unsigned char>(a)) == toupper(static_cast<unsigned char>(b));
}

// Whether c is of the class that starts behind the "[" at class_start; the
// end of the class goes to *end, or null where no "]" closes it (the "[" is
// then an ordinary character).
static bool in_class(const char* class_start, char c, const char** end)
{
    const char* p = class_start;
    bool negated = *p == '!' || *p == '^';
    if (negated)
        ++p;
    bool found = false;
    // A "]" first belongs to the class.
    for (bool first = true; *p != '\0' && (first || *p != ']'); first = false) {
        char low = *p;
        char high = low;
        if (p[1] == '-' && p[2] != '\0' && p[2] != ']') {
            high = p[2];
            p += 3;
        } else {
            ++p;
        }
        int upper = toupper(static_cast<unsigned char>(c));
        int lower = tolower(static_cast<unsigned char>(c));
        if ((upper >= static_cast<unsigned char>(low) && upper <= static_cast<unsigned char>(high)) ||
            (lower >= static_cast<unsigned char>(low) && lower <= static_cast<unsigned char>(high)))
            found = true;
    }
    if (*p != ']') {
        *end = nullptr;
        return false;
    }
    *end = p + 1;
    return found != negated;
}

// Whether the pattern's next element at *pattern matches c, which is no
// "/"; on a match *pattern moves past the element.
static bool matches_one(const char** pattern, char c)
{
    const char* p = *pattern;
    if (*p == '\0' || is_separator(*p))
        return false;
    if (*p == '[') {
        const char* end = nullptr;
        bool found = in_class(p + 1, c, &end);
        if (end != nullptr) {
            if (found)
                *pattern = end;
            return found;
        }
    }
    if (*p != '?' && !same_letter(*p, c))
        return false;
    *pattern = p + 1;
    return true;
}

// Whether the pattern from p matches the name from n, both at the start of
// a part.
static bool matches_parts(const char* p, const char* n)
{
    // "**/" takes any number of whole parts, none too: the rest is tried
    // behind each "/" of the name in turn.
    if (p[0] == '*' && p[1] == '*' && is_separator(p[2])) {
        do
            p += 3;
        while (p[0] == '*' && p[1] == '*' && is_separator(p[2]));
        for (;;) {
            if (matches_parts(p, n))
                return true;
            n = strchr(n, '/');
            if (n == nullptr)
                return false;
            ++n;
        }
    }
    // The last "*" met and where its run of characters ends so far: a
    // mismatch lets that run take one more character, never a "/". Since no
    // "*" reaches past a "/", an earlier one could not do better, and the
    // parts behind a "/" are matched on their own.
    const char* star_pattern = nullptr;
    const char* star_name = nullptr;
    while (*n != '\0') {
        if (*p == '*') {
            star_pattern = ++p;
            star_name = n;
            continue;
        }
        if (*n == '/' && is_separator(*p))
            return matches_parts(p + 1, n + 1);
        if (*n != '/' && matches_one(&p, *n)) {
            ++n;
            continue;
        }
        if (star_pattern != nullptr && *star_name != '/') {
            p = star_pattern;
            n = ++star_name;
            continue;
        }
        return false;
    }
    while (*p == '*')
        ++p;
    return *p == '\0';
}

bool matches_pattern(const char* pattern, const char* name)
{
    return matches_parts(pattern, name);
}

bool is_excluded(const char* name, const char* const* patterns, int count)
{
    char folder[4096];
    size_t length = strlen(name);
    if (length >= sizeof folder)
        return false;
    memcpy(folder, name, length + 1);
    for (;;) {
        for (int i = 0; i < count; ++i)
            if (matches_pattern(patterns[i], folder))
                return true;
        char* slash = strrchr(folder, '/');
        if (slash == nullptr)
            return false;
        *slash = '\0';
    }
}

// Takes out of the list every entry that matches one of the count patterns,
// and what a folder that matches holds; returns how many files went. A
// pattern that matches an entry sets its place in matched (each folder that
// holds an entry is one too).
static int leave_out_matching(folder_list* list, const char* const* patterns, int count,
                              bool* matched)
{
    if (count == 0)
        return 0;
    int kept = 0;
    int files = 0;
    for (int i = 0; i < list->count; ++i) {
        folder_entry& entry = list->entries[i];
        for (int k = 0; k < count; ++k)
            if (!matched[k] && matches_pattern(patterns[k], entry.name))
                matched[k] = true;
        if (is_excluded(entry.name, patterns, count)) {
            files += entry.is_folder ? 0 : 1;
            free(entry.name);
        } else {
            list->entries[kept++] = entry;
        }
    }
    list->count = kept;
    return files;
}

void leave_out_of_releases(folder_list* old_files, folder_list* new_files,
                           const char* const* patterns, int count, int* old_excluded,
                           int* new_excluded)
{
    bool* matched = static_cast<bool*>(calloc(static_cast<size_t>(count > 0 ? count : 1),
                                              sizeof(bool)));
    if (matched == nullptr)
        fatal_error("makepatch", not_enough_memory);
    *old_excluded = leave_out_matching(old_files, patterns, count, matched);
    *new_excluded = leave_out_matching(new_files, patterns, count, matched);
    for (int k = 0; k < count; ++k)
        if (!matched[k])
            say_line("warning: --exclude %s matches no file or folder of %s or %s (a "
                        "mistyped pattern lets through what it was meant to leave out)",
                        patterns[k], old_files->root, new_files->root);
    free(matched);
}
