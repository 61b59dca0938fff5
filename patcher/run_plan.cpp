#include "run_plan.h"

#include <stdio.h>
#include <string.h>

run_plan plan_run(const char* dir, const char* extra)
{
    patchdata* data = examine_patches_with(dir, extra);
    run_kind kind = run_kind::upgrade;
    if (data->interrupted)
        kind = run_kind::finish;
    else if (data->latest == nullptr)
        kind = run_kind::none;
    else if (data->applied != nullptr && strcmp(data->applied->name, data->latest->name) == 0)
        kind = run_kind::removal;
    return run_plan{kind, data};
}

void say_run(const run_plan& run)
{
    const patchdata& data = *run.data;
    const char* latest = data.latest->name;
    if (run.kind == run_kind::removal)
        printf("Latest patch %s is already applied.\n", latest);
    else if (data.applied != nullptr)
        printf("Removing patch %s and applying patch %s.\n", data.applied->name,
               latest);
    else
        printf("Applying patch %s.\n", latest);
}
