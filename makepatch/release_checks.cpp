// What may stand at the top of a release: nothing that patcher reads as a
// patch or as its intent file, and a word where a name is one of the kit's.
#include "release_checks.h"

#include <string.h>

#include "file_names.h"
#include "refusal.h"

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
