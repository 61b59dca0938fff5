// What patcher would do with a patch in a game folder (--check).
#ifndef FOLDER_CHECK_H
#define FOLDER_CHECK_H

// Runs patcher's survey in the game folder with the patch file beside the
// folder's own patch files, and the checks that patcher makes before it
// changes anything; prints what patcher would print and do. Nothing is
// written. Returns 0 when patcher would apply the patch (after removing the
// one applied, if any); otherwise says why on standard error and returns 1.
int check_patch_in(const char* path, const char* game_dir);

#endif
