// The files that the game writes as it is played, and the warning where a
// patch changes one.
#include "game_written_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_names.h"
#include "refusal.h"

// The files that the game itself writes while it is played: the player
// file, the map and monster files of the X and G series, the configuration.
static bool written_by_the_game(const char* name)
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
