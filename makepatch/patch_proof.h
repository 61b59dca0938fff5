// The proof: a patch is tried on a scratch copy of the old release with the
// kit's own checks and engines before it gets its name.
#ifndef PATCH_PROOF_H
#define PATCH_PROOF_H

#include "patch_builder.h"
#include "patch_series.h"

// Remembers the patch written under its temporary name, so that it is
// removed however the run ends, unless it has been given its name.
void track_temporary_patch(const char* path);
void forget_temporary_patch();

// Validates the patch at path with the survey's walk and then, in a scratch
// folder in the system's temporary folder that holds the old release's
// folders and the files that the series names: patcher's check before
// applying passes and its check for an applied patch fails on the old
// release; applying gives the new release byte for byte (with the kept files
// as they were); the check for an applied patch passes; removing gives the
// old release byte for byte. The files that no patch of the series names are
// compared where they stand, in both releases. With older patches, a
// player's folder in each state (the original release, or one older patch
// applied) with the patches of the series beside it, named as given and, if
// that orders them otherwise, upper-cased, is upgraded by patcher's survey
// and upgrade to the new release, the survey offering to remove the applied
// one and apply patch_name. Returns only when all of it held; otherwise the
// run is refused. The scratch folder is removed in every case. What the
// checks and engines print goes to a file in the scratch folder, not to
// standard output.
void prove_patch(const char* path, const char* patch_name, const patch_plan* plan,
                 patch_series* series);

// Before the proof of a series: each older patch is taken by patcher's own
// walk and applies to the old release (else the run is refused); where one
// stands, the patch at path must not look applied, and marks are added to
// the plan where it would (true when any were: the patch is then written
// again). Where the format offers no mark, the run is refused. Older patches
// that look applied where another stands are said in a warning and noted in
// the series. Nothing to do without older patches.
bool prepare_series(const char* path, const char* patch_name, patch_plan* plan,
                    patch_series* series);
// The steps of both, as the progress line counts them (plan_progress).
int proof_steps(const patch_series* series);

#endif
