// What patcher would do with a patch in a game folder (--check), found by
// patcher's own survey and checks.
#include "folder_check.h"

#include <stdio.h>
#include <string.h>

#include "apply_engine.h"
#include "file_access.h"
#include "host_system.h"
#include "intent_file.h"
#include "patch_checks.h"
#include "patch_driver.h"
#include "patch_format.h"
#include "preflight.h"
#include "refusal.h"

static int would_not(const char* format, const char* first, const char* second)
{
    say_line(format, first, second);
    return 1;
}

int check_patch_in(const char* path, const char* game_dir)
{
    char full[4096];
    if (!full_path(path, full, sizeof full))
        file_error(stat_file(path), could_not_open_file);
    const char* name = last_name_part(full);
    if (!has_suffix(name, patch_suffix))
        return would_not("%s: patcher finds only patch files whose names end in \"pat\"%s", path,
                         "");
    if (!change_folder(game_dir))
        file_error(stat_file(game_dir), could_not_open_directory);

    patchdata* data = examine_patches_with(".", full);
    int status = 0;
    if (data->interrupted) {
        printf("The folder holds the intent file %s of an interrupted run.\n", intent_name);
        status = would_not("patcher would finish the interrupted run in %s first, not apply "
                           "%s",
                           game_dir, name);
    } else if (data->applied != nullptr &&
               strcmp(data->applied->name, data->latest->name) == 0) {
        const char* applied = last_name_part(data->applied->name);
        printf("Latest patch %s is already applied.\n", applied);
        status = strcmp(applied, name) == 0
                     ? would_not("patcher would take %s for applied in %s and offer to remove it",
                                 name, game_dir)
                     : would_not("patcher would offer to remove %s, whose name sorts after %s",
                                 applied, name);
    } else {
        const char* latest = last_name_part(data->latest->name);
        if (data->applied != nullptr)
            printf("Removing patch %s and applying patch %s.\n",
                   last_name_part(data->applied->name), latest);
        else
            printf("Applying patch %s.\n", latest);
        if (strcmp(latest, name) != 0) {
            status = would_not("patcher would apply %s, whose name sorts after %s", latest, name);
        } else if (data->applied != nullptr) {
            // What the apply then finds is what the removal leaves; of that
            // the removal's own needs can be known beforehand.
            file_info* applied = data->applied;
            intent run;
            run.count = 2;
            plan_walk(&run.walks[0], walk_kind::removal, applied, validate_patch(applied, "."));
            plan_walk(&run.walks[1], walk_kind::apply, data->latest,
                      validate_patch(data->latest, "."));
            if (!check_removal_needs(applied, ".", 0, 0, intent_length(run), data->latest))
                status = would_not("patcher could not remove %s in %s", last_name_part(applied->name),
                                   game_dir);
        } else {
            file_info* patch = data->latest;
            intent run;
            run.count = 1;
            plan_walk(&run.walks[0], walk_kind::apply, patch, validate_patch(patch, "."));
            if (!is_patch_unapplied(patch, ".", true)) {
                printf("Cannot apply patch! Missing or unexpected version of binaries found.\n");
                status = would_not("patcher would refuse %s in %s", name, game_dir);
            } else {
                if (!check_apply_needs(patch, ".", 0, 0, intent_length(run)))
                    status = would_not("patcher would refuse %s in %s", name, game_dir);
            }
        }
    }
    if (status == 0)
        printf("patcher would apply %s in %s.\n", name, game_dir);
    free_patchdata(data);
    return status;
}
