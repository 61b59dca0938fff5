// patcher: survey the folder, say what will be done, ask, act.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_system.h"
#include "patch_driver.h"
#include "question.h"
#include "run_end.h"

int main()
{
    guard_standard_streams();
    patchdata* data = examine_patches(".");
    if (data->interrupted) {
        find_finish(data);
        report_interrupted(*data);
        printf("Continue? (Y/N): ");
        if (get_yesno())
            do_finish(*data);
    } else if (data->latest == nullptr) {
        refuse_run("No patch files were found. Aborting.\n");
    } else if (data->applied != nullptr && strcmp(data->applied->name, data->latest->name) == 0) {
        printf("Latest patch %s is already applied.\n", data->applied->name);
        printf("Unapply? (Y/N): ");
        if (get_yesno())
            do_downgrade(*data);
    } else {
        if (data->applied != nullptr)
            printf("Removing patch %s and applying patch %s.\n", data->applied->name,
                   data->latest->name);
        else
            printf("Applying patch %s.\n", data->latest->name);
        printf("Continue? (Y/N): ");
        if (get_yesno())
            do_upgrade(*data);
    }
    free_patchdata(data);
    return 0;
}
