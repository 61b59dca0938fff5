// The proof: a patch is tried on the scratch copy of the old release with the
// kit's own checks and engines before it gets its name (patch_proof.cpp).
#ifndef PATCH_PROOF_H
#define PATCH_PROOF_H

#include "patch_series.h"
#include "scratch_folder.h"

// Validates the patch at the scratch folder's patch path with the survey's
// walk and then, on the scratch copy of the old release's folders and the
// files that the series names: patcher's check before applying passes and
// its check for an applied patch fails on the old release; applying gives
// the new release byte for byte (with the kept files as they were); the
// check for an applied patch passes; removing gives the old release byte for
// byte. The files that no patch of the series names are compared where they
// stand, in both releases. With older patches, a player's folder in each
// state (the original release, or one older patch applied) with the patches
// of the series beside it, named as given and, if that orders them
// otherwise, upper-cased, is upgraded by patcher's survey and upgrade to the
// new release, the survey offering to remove the applied one and apply the
// new patch. Returns only when all of it held; otherwise the run is refused.
// Neither the plan nor the series is changed: the marks are mark_series's.
void prove_patch(scratch_folder* scratch);
// The steps of the series stage and the proof, as the progress line counts
// them (plan_progress).
int proof_steps(const patch_series* series);

#endif
