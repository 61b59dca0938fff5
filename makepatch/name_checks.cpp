// The names a patch carries, and its own: each one that every build of
// patcher creates as that same file.
#include "name_checks.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "heap_array.h"
#include "refusal.h"

namespace {

// The names refused so far, each reported on a line of its own as it is
// found; the run is refused once all are known.
struct refused_names {
    // A set of bits; name_rule_8_3 is the one that --long-names can lift.
    uint8_t rules;
    int count;
    bool long_names_would_do; // a name refused that --long-names lets through

    // Reports the name (shown as path) when it is refused; in_record: it
    // stands in a file record, whose field holds 63 bytes and a NUL.
    void check(const char* path, const char* name, bool in_record)
    {
        // With a field of 64 bytes a name of 63 passes and one of 64 is reported, as its NUL would
        // not fit. Each test returns after its report, so a name is counted once at most.
        if (in_record && strlen(name) >= static_cast<size_t>(name_field_length)) {
            report("%s: the name is %d bytes long; a patch holds names of up to %d bytes", path,
                   static_cast<int>(strlen(name)), name_field_length - 1);
            return;
        }
        const char* fault = check_filename(name);
        if (fault != nullptr) {
            report("%s: patcher refuses this name (%s)", path, fault);
            return;
        }
        // A separator to DOS and Windows, a character of the name to Linux.
        if (in_record && strchr(name, '\\') != nullptr) {
            report("%s: DOS and Windows do not take the character 0x5c in a name", path);
            return;
        }
        fault = check_name_shape(name, rules);
        if (fault == nullptr)
            return;
        report("%s: not every patcher creates this name as that file (%s)", path, fault);
        // The hint is given only where it would help: the name must fail under the 8.3 rule and
        // pass under the long one. A name with a forbidden character fails both and leaves the
        // flag alone.
        if ((rules & name_rule_8_3) != 0 && check_name_shape(name, long_name_rules) == nullptr)
            long_names_would_do = true;
    }

    template <class... Values>
    void report(const char* format, Values... values)
    {
        ++count;
        say_line(format, values...);
    }

    void refuse_if_any()
    {
        if (count == 0)
            return;
        refuse("%d name%s refused: a patch carries only names that patcher creates as that "
               "same file on DOS, Windows and Linux (--exclude PATTERN leaves files out of both "
               "releases%s)",
               count, count == 1 ? "" : "s",
               long_names_would_do ? "; --long-names lets through the names that only DOS "
                                     "refuses, in a patch that is not for DOS"
                                   : "");
    }
};

// Measured against the portable rules whatever the run allows, so a long name that --long-names
// lets through still marks the patch as not for DOS.
bool breaks_dos_rules(const char* name)
{
    return check_name_shape(name, portable_name_rules) != nullptr;
}

} // namespace

bool check_patch_file_name(const char* patch, const char* base, uint8_t rules)
{
    refused_names names = {rules, 0, false};
    // The patch's own name stands in no record, so the limit of the name field and the test for a
    // backslash do not apply to it.
    names.check(patch, base, false);
    names.refuse_if_any();
    return breaks_dos_rules(base);
}

bool name_can_be_carried(const char* name, uint8_t rules)
{
    return strlen(name) < static_cast<size_t>(name_field_length) &&
           check_filename(name) == nullptr && strchr(name, '\\') == nullptr &&
           check_name_shape(name, rules) == nullptr;
}

bool check_carried_names(const patch_plan* plan, uint8_t rules)
{
    refused_names names = {rules, 0, false};
    const folder_list* old_files = plan->old_files;
    // A source of several copies is reported once.
    bool* source_seen = static_cast<bool*>(calloc(
        static_cast<size_t>(old_files->count > 0 ? old_files->count : 1), sizeof(bool)));
    // For an empty old release one element is asked for, because calloc of none may return null
    // and would look like a lack of memory here.
    if (source_seen == nullptr)
        fatal_error(old_files->root, not_enough_memory);
    bool not_for_dos = false;
    for (int i = 0; i < plan->count; ++i) {
        const planned_file& file = plan->files[i];
        // A kept file has no record in the patch, so its name may break the rules without harm to
        // it.
        if (file.change == planned_change::kept)
            continue;
        char path[4096];
        if (file.source != nullptr) {
            const folder_entry* source = find_entry(old_files, file.source);
            // The place in the list serves as the index into source_seen. This needs find_entry to
            // return a pointer into old_files->entries, so each source in the plan must be a name
            // of that list.
            int index = static_cast<int>(source - old_files->entries);
            if (!source_seen[index]) {
                source_seen[index] = true;
                entry_path(path, sizeof path, old_files->root, file.source);
                names.check(path, file.source, true);
                not_for_dos = not_for_dos || breaks_dos_rules(file.source);
            }
        }
        entry_path(path, sizeof path, plan->new_files->root, file.name);
        names.check(path, file.name, true);
        // Once true it stays true: one name that DOS cannot hold decides for the whole patch.
        not_for_dos = not_for_dos || breaks_dos_rules(file.name);
    }
    // Freed before refuse_if_any, which does not come back when a name was refused.
    free(source_seen);
    names.refuse_if_any();
    return not_for_dos;
}
