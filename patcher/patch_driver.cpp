#include "patch_driver.h"

#include <stdio.h>

#include "apply_engine.h"
#include "engine_walk.h"
#include "patch_format.h"
#include "preflight.h"
#include "run_end.h"
#include "target_limits.h"
#include "unapply_engine.h"
#include "walk_position.h"

// What runs once per run (the order of the walks) is marked cold, which has
// the compiler build it for size: the DOS program keeps room in its code
// segment for the walks that run per record.

// An apply refused; reason as for refuse.
[[noreturn]] __attribute__((cold)) static void refuse_apply(patchdata data, walk_place role,
                                                           const char* reason)
{
    if (role == walk_place::following)
        remove_intent(data.dir);
    if (reason != nullptr)
        refuse_run("%s", reason);
    refuse_run(nullptr);
}

// The apply of a patch; redo: a finishing run's position in it.
__attribute__((cold)) static walk_report apply_latest(patchdata data, file_info* patch,
                                                      walk_place role,
                                                      const walk_position* redo)
{
    // The intent file's line has the same length whatever the check; the
    // check comes from the needs' walk, before the line is written.
    intent run;
    run.count = 1;
    if (role == walk_place::first)
        plan_walk(&run.walks[0], walk_kind::apply, patch, 0);
    int32_t beside = role == walk_place::first ? intent_length(run) : 0;
    // The check of the files shares the needs' walk; a finishing run has
    // checked the folder against its position, and its needs, already.
    bool unexpected = false;
    if (redo == nullptr &&
        !check_apply_needs(patch, data.dir, 0, 0, beside, &unexpected,
                           role == walk_place::first ? &run.walks[0].check : nullptr))
        // This message is the tool's text to the letter, without a line end.
        refuse_apply(data, role,
                     unexpected ? "Cannot apply patch! Missing or unexpected version of binaries "
                                  "found."
                                : nullptr);
    // The apply is the run's first walk, or its second after a removal.
    int walk = role == walk_place::first ? 0 : redo != nullptr ? redo->walk : 1;
    if (role == walk_place::first)
        write_intent(data.dir, run);
    // The apply that follows a removal begins a part of the run.
    if (role == walk_place::following)
        record_position(walk_position{1, patch_header_length, 0, 0});
    return apply_patch_at(patch, data.dir, walk, redo, redo != nullptr ? data.settled_until : 0);
}

// The removal of the applied patch, with its intent file written first;
// also_applies: the latest patch is applied after it in the same run.
__attribute__((cold)) static walk_report remove_applied(patchdata data, bool also_applies)
{
    intent run;
    run.count = also_applies ? 2 : 1;
    plan_walk(&run.walks[0], walk_kind::removal, data.applied, 0);
    if (also_applies)
        plan_walk(&run.walks[1], walk_kind::apply, data.latest, 0);
    if (!check_removal_needs(data.applied, data.dir, 0, 0, intent_length(run),
                             also_applies ? data.latest : nullptr, &run.walks[0].check,
                             also_applies ? &run.walks[1].check : nullptr))
        refuse_run(nullptr);
    write_intent(data.dir, run);
    return unapply_patch_at(data.applied, data.dir, 0, nullptr, 0);
}

__attribute__((cold)) walk_report do_upgrade(patchdata data)
{
    walk_report report = {0, 0, 0};
    if (data.applied != nullptr)
        report = remove_applied(data, true);
    report.add(apply_latest(data, data.latest,
                            data.applied != nullptr ? walk_place::following : walk_place::first,
                            nullptr));
    remove_intent(data.dir);
    return report;
}

__attribute__((cold)) walk_report do_downgrade(patchdata data)
{
    walk_report report = remove_applied(data, false);
    remove_intent(data.dir);
    return report;
}

// Finishing an interrupted run happens rarely and once: built small.
__attribute__((cold)) void find_finish(patchdata* data)
{
    const intent& run = data->run;
    for (int w = 0; w < run.count; ++w) {
        file_info* patch = data->run_patches[w];
        if (patch != nullptr) {
            intent_walk now;
            plan_walk(&now, run.walks[w].kind, patch, data->run_checks[w]);
            if (now.size != run.walks[w].size || now.check != run.walks[w].check)
                patch = nullptr;
        }
        if (patch == nullptr) {
            refuse_run("Cannot finish the interrupted upgrade! Patch %s is missing or has changed.\n",
                   run.walks[w].name);
        }
    }
}

// The folder against the interrupted run's position, and what the rest of
// the run needs, before the finishing run's first change.
__attribute__((cold)) static finish_point check_position(const patchdata& data)
{
    const walk_position& position = data.run.position;
    planned_walk walk = {data.run.walks[position.walk].kind, data.run_patches[position.walk]};
    char culprit[work_buffer_size];
    file_info* then_apply =
        data.run.walks[position.walk].kind == walk_kind::removal && data.run.count == 2
            ? data.run_patches[1]
            : nullptr;
    finish_point point = check_finish_point(walk, position, data.dir, culprit, then_apply);
    if (point.kind == finish_kind::not_recorded)
        refuse_run("Cannot finish the interrupted upgrade! File '%s' is damaged.\n",
                   intent_file_path());
    if (point.kind == finish_kind::no_fit)
        refuse_run("Cannot finish the interrupted upgrade! File '%s' is not as the interrupted run "
                   "left it.\n",
                   culprit);
    if (!point.needs_met)
        refuse_run(nullptr);
    return point;
}

__attribute__((cold)) void report_interrupted(patchdata data)
{
    int walk = data.run.position.walk;
    bool removal = data.run.walks[walk].kind == walk_kind::removal;
    printf("%s patch %s was interrupted; this run finishes it", removal ? "Removing" : "Applying",
           data.run_patches[walk]->name);
    if (removal && data.run.count == 2)
        printf(" and applies patch %s", data.run_patches[1]->name);
    printf(".\n");
}

__attribute__((cold)) walk_report do_finish(patchdata data)
{
    if (!check_intent_writable(data.dir))
        refuse_run(nullptr);
    data.settled_until = check_position(data).settled_until;
    const walk_position& position = data.run.position;
    file_info* patch = data.run_patches[position.walk];
    walk_report report = {0, 0, 0};
    if (data.run.walks[position.walk].kind == walk_kind::removal) {
        report = unapply_patch_at(patch, data.dir, 0, &position, data.settled_until);
        if (data.run.count == 2)
            report.add(apply_latest(data, data.run_patches[1], walk_place::following, nullptr));
    } else {
        report = apply_latest(data, patch, walk_place::finishing, &position);
    }
    remove_intent(data.dir);
    return report;
}
