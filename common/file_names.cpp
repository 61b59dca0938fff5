#include "file_names.h"

#include <ctype.h>
#include <string.h>

#include "file_access.h"
#include "file_system.h"
#include "target_limits.h"

// The name rules run once per file record, not per data record: each is
// built small (cold), which leaves the DOS program room for the walks.

// A part of a name made of dots and blanks alone, with two dots or more:
// Windows drops the trailing dots and blanks of a name, so ".. " or "..."
// could come to mean the folder above.
__attribute__((cold)) static bool names_a_parent(const char* part, size_t length)
{
    size_t dots = 0;
    for (size_t i = 0; i < length; ++i) {
        if (part[i] == '.')
            ++dots;
        else if (part[i] != ' ')
            return false;
    }
    return dots >= 2;
}

// The names that DOS and Windows give to devices. A name part is one when
// what stands before its first dot, with trailing blanks dropped, is one of
// them in any case: "nul", "Aux.txt" and "CON .DAT" all name a device.
__attribute__((cold)) static bool names_a_device(const char* part, size_t length)
{
    static const char* const devices[] = {"CON",  "PRN",    "AUX",    "NUL",    "COM#",
                                          "LPT#", "CLOCK$", "CONIN$", "CONOUT$"};
    size_t base = 0;
    while (base < length && part[base] != '.')
        ++base;
    while (base > 0 && part[base - 1] == ' ')
        --base;
    for (const char* device : devices) {
        size_t i = 0;
        for (; i < base && device[i] != '\0'; ++i) {
            char c = static_cast<char>(toupper(static_cast<unsigned char>(part[i])));
            bool same = device[i] == '#' ? c >= '1' && c <= '9' : c == device[i];
            if (!same)
                break;
        }
        if (i == base && device[i] == '\0')
            return true;
    }
    return false;
}

__attribute__((cold)) const char* check_filename(const char* name)
{
    static const char leaves[] = "name leaves the game folder";
    static const char device[] = "name of a device";
    if (name[0] == '/' || name[0] == '\\' || strchr(name, ':') != nullptr)
        return leaves;
    const char* part = name;
    for (;;) {
        size_t length = strcspn(part, "/\\");
        if (names_a_parent(part, length))
            return leaves;
        if (names_a_device(part, length))
            return device;
        if (part[length] == '\0')
            return nullptr;
        part += length + 1;
    }
}

// The next part of a name as the systems that ignore case and trailing dots
// and blanks see it, written upper-cased into key (size bytes; a longer part
// is cut to fit, and *cut set): empty parts and "." are passed over. With
// short_names it is also cut as DOS cuts it, to 8 characters before the
// first dot and 3 behind it. Returns where the part after it begins, or null
// at the end of the name.
__attribute__((cold)) static const char* next_part_key(const char* at, bool short_names,
                                                       char* key, size_t size, bool* cut)
{
    for (;;) {
        size_t whole = strcspn(at, "/\\");
        size_t kept = whole;
        while (kept > 0 && (at[kept - 1] == '.' || at[kept - 1] == ' '))
            --kept;
        if (kept > 0) {
            size_t length = 0;
            size_t in_piece = 0;
            bool in_extension = false;
            for (size_t i = 0; i < kept; ++i) {
                char c = static_cast<char>(toupper(static_cast<unsigned char>(at[i])));
                if (c == '.' && !in_extension) {
                    in_extension = true;
                    in_piece = 0;
                } else if (short_names && in_piece >= (in_extension ? 3u : 8u)) {
                    continue;
                } else {
                    ++in_piece;
                }
                if (length + 1 < size)
                    key[length++] = c;
                else
                    *cut = true;
            }
            key[length] = '\0';
            return at[whole] == '\0' ? at + whole : at + whole + 1;
        }
        if (at[whole] == '\0')
            return nullptr;
        at += whole + 1;
    }
}

__attribute__((cold)) bool names_same_file(const char* first, const char* second, bool short_names)
{
    const char* a = first;
    const char* b = second;
    for (;;) {
        char a_key[name_field_length + 1];
        char b_key[name_field_length + 1];
        bool cut = false;
        a = next_part_key(a, short_names, a_key, sizeof a_key, &cut);
        b = next_part_key(b, short_names, b_key, sizeof b_key, &cut);
        // A part longer than a patch can name is no name of a patch; only
        // the same bytes are surely the same file.
        if (cut)
            return strcmp(first, second) == 0;
        if (a == nullptr || b == nullptr)
            return a == b;
        if (strcmp(a_key, b_key) != 0)
            return false;
    }
}

uint32_t name_hash(const char* name)
{
    uint32_t hash = 2166136261u;
    char key[name_field_length + 1];
    bool cut = false;
    for (const char* at = next_part_key(name, names_cut_to_8_3, key, sizeof key, &cut);
         at != nullptr; at = next_part_key(at, names_cut_to_8_3, key, sizeof key, &cut)) {
        for (const char* c = key; *c != '\0'; ++c)
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
        hash = (hash ^ '/') * 16777619u;
    }
    return hash;
}

bool name_key(const char* name, bool short_names, char* key, size_t size)
{
    // No part's key is longer than the part, nor the key than the name.
    if (strlen(name) >= size)
        return false;
    size_t length = 0;
    bool cut = false;
    for (const char* at = name; at != nullptr;) {
        at = next_part_key(at, short_names, key + length, size - length, &cut);
        if (at == nullptr)
            break;
        length += strlen(key + length);
        key[length++] = '/';
    }
    if (length > 0 && key[length - 1] == '/')
        --length;
    key[length] = '\0';
    return true;
}

__attribute__((cold)) const char* check_reserved_name(const char* name)
{
    if (names_same_file(name, intent_name, names_cut_to_8_3) ||
        names_same_file(name, intent_draft_name, names_cut_to_8_3))
        return "name of the intent file";
    char key[name_field_length + 1];
    bool cut = false;
    const char* rest = next_part_key(name, names_cut_to_8_3, key, sizeof key, &cut);
    if (rest == nullptr || next_part_key(rest, names_cut_to_8_3, key, sizeof key, &cut) != nullptr)
        return nullptr;
    next_part_key(name, names_cut_to_8_3, key, sizeof key, &cut);
    size_t length = strlen(key);
    if (length >= 3 && strcmp(key + length - 3, "PAT") == 0)
        return "name of a patch file";
    return nullptr;
}

// Whether DOS takes c in a name: an ASCII letter or digit, or some
// punctuation.
__attribute__((cold)) static bool dos_name_character(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    return c != '\0' && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

__attribute__((cold)) const char* check_name_shape(const char* name, uint8_t rules)
{
    const char* part = name;
    for (;;) {
        size_t length = strcspn(part, "/\\");
        // The dots and blanks at the end are the last rule's: DOS and
        // Windows drop them, and the others ask of the part without them.
        size_t kept = length;
        while (kept > 0 && (part[kept - 1] == '.' || part[kept - 1] == ' '))
            --kept;
        size_t dots = 0;
        size_t before_dot = 0;
        size_t after_dot = 0;
        for (size_t i = 0; i < kept; ++i) {
            unsigned char c = static_cast<unsigned char>(part[i]);
            if ((rules & name_rule_ascii) != 0 && c >= 128)
                return "not ASCII";
            if ((rules & name_rule_windows_characters) != 0 &&
                (c < 32 || strchr("<>:\"|?*", c) != nullptr))
                return "a character that Windows refuses";
            if ((rules & name_rule_dos_characters) != 0 && c != '.' && !dos_name_character(c))
                return "a character that DOS refuses";
            if (c == '.') {
                ++dots;
                after_dot = 0;
            } else if (dots == 0) {
                ++before_dot;
            } else {
                ++after_dot;
            }
        }
        // A part of dots and blanks alone is check_filename's to judge.
        if (kept > 0) {
            if ((rules & name_rule_dos_characters) != 0 && before_dot == 0)
                return "an empty name before a dot";
            if ((rules & name_rule_plain_end) != 0 && kept < length)
                return "a dot or blank at the end";
            if ((rules & name_rule_one_dot) != 0 && dots > 1)
                return "more than one dot";
            if ((rules & name_rule_8_3) != 0 && (before_dot > 8 || after_dot > 3))
                return "longer than 8.3";
        }
        if (part[length] == '\0')
            return nullptr;
        part += length + 1;
    }
}

__attribute__((cold)) uint8_t system_name_rules()
{
    switch (this_name_system) {
    case name_system::dos:
        return name_rule_dos_characters | name_rule_ascii | name_rule_one_dot;
    case name_system::windows:
        return name_rule_windows_characters | name_rule_ascii;
    case name_system::posix:
        break;
    }
    return 0;
}

// dir/name as the system resolves it; false where it cannot say.
__attribute__((cold)) static bool resolve_in(const char* dir, const char* name,
                                             char resolved[work_buffer_size])
{
    char path[work_buffer_size];
    if (strlen(dir) + strlen(name) + 2 > sizeof path)
        return false;
    concat_path(path, dir, name);
    return resolve_path(path, resolved, work_buffer_size);
}

__attribute__((cold)) bool name_holds_itself(const char* dir, const char* name)
{
    const char* mine = last_name_part(name);
    if (this_name_system == name_system::posix)
        return true;
    // DOS and Windows drop a trailing dot or blank where they make a file,
    // whatever the resolved name shows.
    size_t length = strlen(mine);
    if (length > 0 && (mine[length - 1] == '.' || mine[length - 1] == ' '))
        return false;
    char resolved[work_buffer_size];
    if (!resolve_in(dir, name, resolved))
        return true;
    const char* found = last_name_part(resolved);
    for (; *mine != '\0' && *found != '\0'; ++mine, ++found)
        if (toupper(static_cast<unsigned char>(*mine)) !=
            toupper(static_cast<unsigned char>(*found)))
            return false;
    return *mine == *found;
}

__attribute__((cold)) bool names_resolve_alike(const char* dir, const char* first,
                                               const char* second)
{
    char a[work_buffer_size];
    char b[work_buffer_size];
    return resolve_in(dir, first, a) && resolve_in(dir, second, b) && strcmp(a, b) == 0;
}

__attribute__((cold)) bool names_a_folder(const char* name)
{
    const char* mine = last_name_part(name);
    return mine[0] == '\0' || strcmp(mine, ".") == 0;
}

// ---- Text helpers ---------------------------------------------------------------

bool has_suffix(const char* name, const char* suffix)
{
    // Each text is compared in a buffer of 256 bytes; of a longer name only
    // its last 255 characters matter here.
    static const size_t longest = 255;
    char upper_name[longest + 1];
    char upper_suffix[longest + 1];
    size_t name_length = strlen(name);
    size_t suffix_length = strlen(suffix);
    if (suffix_length > longest)
        return false;
    if (name_length > longest) {
        name += name_length - longest;
        name_length = longest;
    }
    str_to_upper(upper_name, name);
    str_to_upper(upper_suffix, suffix);
    if (name_length < suffix_length)
        return false;
    return strcmp(upper_name + name_length - suffix_length, upper_suffix) == 0;
}

void str_to_upper(char* destination, const char* source)
{
    while (*source != '\0')
        *destination++ = static_cast<char>(toupper(static_cast<unsigned char>(*source++)));
    *destination = '\0';
}
