// What a run of patcher would do in a folder, as its survey finds it: the
// one decision that patcher acts on and that makepatch's --check reports.
#ifndef RUN_PLAN_H
#define RUN_PLAN_H

#include "patch_survey.h"

enum class run_kind {
    finish,  // the folder holds an intent file: the interrupted run is finished
    none,    // no patch file
    removal, // the latest patch is applied: the run offers to take it off
    upgrade, // the latest patch is applied, after the applied one is taken off
};

struct run_plan {
    run_kind kind;
    patchdata* data; // the survey's, owned (free_patchdata)
};

// The survey of the folder (examine_patches_with, extra may be null) and
// what the run would do with what it found.
run_plan plan_run(const char* dir, const char* extra);
// The line before the question of a removal or an upgrade: which patch is
// applied, taken off or applied now.
void say_run(const run_plan& run);

#endif
