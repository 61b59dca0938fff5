// The engines' work on a data record's bytes: comparing them with a game
// file's, writing them there, and carrying a record out as its step says.
#ifndef RECORD_BYTES_H
#define RECORD_BYTES_H

#include <stdint.h>

#include "file_access.h"
#include "patch_format.h"

// Reads the record's size bytes from the patch file at from and writes them
// to the target at the record's offset. Bytes that cannot all be read end the
// program with "Could not read from file" on the patch: nothing unread is
// ever written.
void write_patch_bytes(file_info* patch, int32_t from, file_info* target,
                       const data_header& record);

// True when the target holds the record's old or new bytes (not none) at its
// offset; data_at is where the record's data starts in the patch file. Bytes
// that cannot all be read do not count as equal.
bool compare_data(file_info* patch, file_info* target, const data_header& record, int32_t data_at,
                  data_bytes bytes);
// Carries a data record out as step says: compares in finds, then writes or
// cuts leaves (finds itself, or the file made from it). True when the bytes
// compared did not match, in which case nothing was changed.
bool carry_data(file_info* patch, file_info* finds, file_info* leaves, const data_header& record,
                int32_t data_at, const data_step& step);
// True when each byte of a replace record's range in the target is the old
// or the new byte there: the record may have been written in part. With
// all, whether the range holds the new bytes throughout, or the old ones,
// or neither (none).
bool holds_old_or_new(file_info* patch, file_info* target, const data_header& record, int32_t data_at,
                      data_bytes* all = nullptr);


#endif
