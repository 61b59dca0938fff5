// The proof: a patch is tried on a scratch copy of the old release with the
// kit's own checks and engines before it gets its name.
#ifndef PATCH_PROOF_H
#define PATCH_PROOF_H

#include "patch_builder.h"

// Remembers the patch written under its temporary name, so that it is
// removed however the run ends, unless it has been given its name.
void track_temporary_patch(const char* path);
void forget_temporary_patch();

// Validates the patch at path with the survey's walk and then, in a scratch
// folder in the system's temporary folder: patcher's check before applying
// passes and its check for an applied patch fails on a copy of the old
// release; applying gives the new release byte for byte (with the kept files
// as they were); the check for an applied patch passes; removing gives the
// old release byte for byte. Returns only when all of it held; otherwise the
// run is refused. The scratch folder is removed in every case. What the
// checks and engines print goes to a file in the scratch folder, not to
// standard output.
void prove_patch(const char* path, const patch_plan* plan);

#endif
