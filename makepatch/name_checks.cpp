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
    uint8_t rules;
    int count;
    bool long_names_would_do; // a name refused that --long-names lets through

    // Reports the name (shown as path) when it is refused; in_record: it
    // stands in a file record, whose field holds 63 bytes and a NUL.
    void check(const char* path, const char* name, bool in_record)
    {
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

bool breaks_dos_rules(const char* name)
{
    return check_name_shape(name, portable_name_rules) != nullptr;
}

// The files that the game itself writes while it is played: the player
// file, the map and monster files of the X and G series, the configuration.
bool written_by_the_game(const char* name)
{
    if (strchr(name, '/') != nullptr)
        return false;
    if (names_same_file(name, "PLAYER", false) || names_same_file(name, "N2.CFG", false))
        return true;
    char key[8];
    if (!name_key(name, false, key, sizeof key) || strlen(key) != 6 || key[5] != '0')
        return false;
    if (strncmp(key, "MAP", 3) != 0 && strncmp(key, "MON", 3) != 0)
        return false;
    if (key[3] == 'X')
        return key[4] >= '0' && key[4] <= '4';
    return key[3] == 'G' && key[4] >= '1' && key[4] <= '9';
}

} // namespace

bool check_patch_file_name(const char* patch, const char* base, uint8_t rules)
{
    refused_names names = {rules, 0, false};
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
    if (source_seen == nullptr)
        fatal_error(old_files->root, not_enough_memory);
    bool not_for_dos = false;
    for (int i = 0; i < plan->count; ++i) {
        const planned_file& file = plan->files[i];
        if (file.change == planned_change::kept)
            continue;
        char path[4096];
        if (file.source != nullptr) {
            const folder_entry* source = find_entry(old_files, file.source);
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
        not_for_dos = not_for_dos || breaks_dos_rules(file.name);
    }
    free(source_seen);
    names.refuse_if_any();
    return not_for_dos;
}

void check_original_releases(const folder_list* old_files, const folder_list* new_files)
{
    for (int side = 0; side < 2; ++side) {
        const folder_list* list = side == 0 ? old_files : new_files;
        for (int i = 0; i < list->count; ++i) {
            const folder_entry& entry = list->entries[i];
            if (strchr(entry.name, '/') != nullptr || check_reserved_name(entry.name) == nullptr)
                continue;
            char path[4096];
            entry_path(path, sizeof path, list->root, entry.name);
            if (names_same_file(entry.name, intent_name, false) ||
                names_same_file(entry.name, intent_draft_name, false))
                refuse("%s: patcher takes a file of this name for its intent file, the record "
                       "of a run that it must finish; a release cannot hold one",
                       path);
            // The old release is read first: what the new one holds of these
            // is new in it.
            if (side == 0)
                refuse("%s: patcher reads every file at the top of the game's folder whose name "
                       "ends in \"pat\" as a patch; %s must be the original release, with no "
                       "patch file in it",
                       path, list->root);
            refuse("%s: patcher would take a new %s whose name ends in \"pat\" for a patch file",
                   path, entry.is_folder ? "folder" : "file");
        }
    }
}

void warn_of_kit_files(const folder_list* old_files, const folder_list* new_files)
{
    static const char* const kit_files[] = {
        "PATCHER.COM", "MAPRESET.COM", "CFGEDIT.COM",  "PATCHER.EXE", "MAPRESET.EXE",
        "CFGEDIT.EXE", "MAKEPATCH.EXE", "patcher",     "mapreset",    "cfgedit",
        "makepatch",   "N2KIT.TXT",
    };
    const folder_list* releases[] = {old_files, new_files};
    for (const folder_list* list : releases)
        for (int i = 0; i < list->count; ++i) {
            const folder_entry& entry = list->entries[i];
            if (strchr(entry.name, '/') != nullptr)
                continue;
            for (const char* kit_file : kit_files)
                if (names_same_file(entry.name, kit_file, false)) {
                    char path[4096];
                    entry_path(path, sizeof path, list->root, entry.name);
                    say_line("warning: %s has the name of one of the upgrade kit's files, "
                             "which a player who unpacks the kit into the game's folder puts "
                             "in its place",
                             path);
                    break;
                }
        }
}

void warn_of_game_files(const patch_plan* plan)
{
    // The names, ", " between, in a text that grows with them.
    char* names = nullptr;
    size_t length = 0;
    for (int i = 0; i < plan->count; ++i) {
        const planned_file& file = plan->files[i];
        if (file.change == planned_change::kept)
            continue;
        const char* touched[2] = {file.name, file.change == planned_change::rename ? file.source
                                                                               : nullptr};
        for (const char* name : touched) {
            if (name == nullptr || !written_by_the_game(name))
                continue;
            size_t more = strlen(name) + (names != nullptr ? 2 : 0);
            char* grown = static_cast<char*>(realloc(names, length + more + 1));
            if (grown == nullptr)
                fatal_error(name, not_enough_memory);
            snprintf(grown + length, more + 1, "%s%s", names != nullptr ? ", " : "", name);
            names = grown;
            length += more;
        }
    }
    if (names != nullptr)
        say_line("warning: the patch changes %s, which the game writes as it is played: "
                 "patcher refuses this patch on any folder where the game has been played",
                 names);
    free(names);
}
