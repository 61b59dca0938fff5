// patcher: survey the folder, say what will be done, ask, act.
#include <stdio.h>

#include "file_system.h"
#include "patch_driver.h"
#include "question.h"
#include "run_end.h"
#include "run_plan.h"

int main()
{
    guard_standard_streams();
    run_plan run = plan_run(".", nullptr);
    patchdata* data = run.data;
    if (run.kind == run_kind::none)
        refuse_run("No patch files were found. Aborting.\n");
    if (run.kind == run_kind::finish) {
        find_finish(data);
        report_interrupted(*data);
    } else {
        say_run(run);
    }
    printf(run.kind == run_kind::removal ? "Unapply? (Y/N): " : "Continue? (Y/N): ");
    if (get_yesno()) {
        if (run.kind == run_kind::finish)
            do_finish(*data);
        else if (run.kind == run_kind::removal)
            do_downgrade(*data);
        else
            do_upgrade(*data);
    }
    free_patchdata(data);
    return 0;
}
