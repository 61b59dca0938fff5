// The records of a patch as patcher reports them (--list).
#ifndef PATCH_LISTING_H
#define PATCH_LISTING_H

// Prints each record of the patch file in the words of patcher's apply
// (the line of a file record, " -> replacing N bytes at offset M" and the
// like for a data record), then "PATCH: N files, N data records, N bytes".
// A patch that patcher would refuse gets patcher's own message and status.
void list_patch(const char* path);

#endif
