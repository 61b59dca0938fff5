// Looking at a patch without building one: its records as patcher reports
// them, and what patcher would do with it in a game folder.
#ifndef PATCH_LISTING_H
#define PATCH_LISTING_H

// Prints each record of the patch file in the words of patcher's apply
// (the line of a file record, " -> replacing N bytes at offset M" and the
// like for a data record), then "PATCH: N files, N data records, N bytes".
// A patch that patcher would refuse gets patcher's own message and status.
void list_patch(const char* path);

// Runs patcher's survey in the game folder with the patch file beside the
// folder's own patch files, and the checks that patcher makes before it
// changes anything; prints what patcher would print and do. Nothing is
// written. Returns 0 when patcher would apply the patch (after removing the
// one applied, if any); otherwise says why on standard error and returns 1.
int check_patch_in(const char* path, const char* game_dir);

#endif
