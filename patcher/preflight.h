// What an apply or a removal will need, checked before the first byte of the
// walk is written, so that nothing starts that can be known to fail: the
// system lets the walk write, rename, delete or make each file it changes
// (as that system grants rights: file_system.h), every name that it gives a
// file is free (absent, or an empty file), and the drive has room for what
// the walk adds. A need that is not met is said in a line on
// standard output that names the file, or the bytes needed and free, and the
// check answers false; the caller ends the run with status 1, nothing changed.
#ifndef PREFLIGHT_H
#define PREFLIGHT_H

#include <stdint.h>

#include "file_access.h"
#include "patch_format.h"

// One read-only walk over a validated patch from just behind its header; the
// patch file is left where the walk ended. A finishing run (interrupted_walk.h)
// passes redo_at and redo_until, the steps of the part it does over: what
// the steps before need is met already, and those of the part may find
// their files made. 0 checks the whole walk. beside: the length of a file that the
// run writes beside the walk's files (its intent file), or 0. A run that
// writes one needs, once the walks' files are met, the name of its draft
// free and a folder that makes the file ("File './PATCHER.TMP' is not the
// patcher's own", "File './PATCHER.RUN' cannot be created in its folder").
//
// The space is followed in the order of the engine's steps: each growth of
// a file adds its clusters, and each cut or deletion that will certainly
// happen (one whose bytes the state check before the walk compared, on a
// file that no earlier step of the run touched) gives them back; the need
// is the highest point. A removal that the apply of then_apply follows in
// the same run is checked with that apply as one figure, before either
// begins; the apply's own needs of the files are checked when it comes.
//
// With unexpected (a walk from the start only), the same walk is first the
// check before an apply (is_patch_unapplied, verbose): where that fails,
// *unexpected is set and false comes back with nothing of the needs said.
//
// check (and then_check for then_apply), where given, get the patch's check
// (validate_patch's) from the same walk, for a run's intent file; a walk
// that a refusal ends leaves it unfinished.
bool check_apply_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t redo_until,
                       int32_t beside, bool* unexpected = nullptr, uint32_t* check = nullptr);
bool check_removal_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t redo_until,
                         int32_t beside, file_info* then_apply = nullptr,
                         uint32_t* check = nullptr, uint32_t* then_check = nullptr);

// One more reader of a walk's records, asked of each record before the
// needs in the same walk: functions on self, since the DOS program has no
// room for a walk of each kind of reader. redo_until is the reader's to keep
// as the walk goes.
struct record_reader {
    void* self;
    bool (*file)(void* self, file_header record, int32_t at);
    bool (*data)(void* self, const data_header& record, int32_t data_at);
    int32_t redo_until;
    bool stopped; // the reader ended the walk

    bool on_file(file_header record, int32_t at)
    {
        stopped = !file(self, record, at);
        return !stopped;
    }
    bool on_data(const data_header& record, int32_t data_at)
    {
        stopped = !data(self, record, data_at);
        return !stopped;
    }
};
// A finishing run's needs, as check_apply_needs or check_removal_needs would
// check them from redo_at (with then_apply, the apply that follows a
// removal), in one walk from the patch's first record with reader (a check
// of the run's position, interrupted_walk.h) asked first of each record.
// The part done over ends where reader->redo_until says by the time its
// file record comes. Where reader ends the walk, false comes back and no need
// is said.
bool check_finish_needs(file_info* patch, walk_kind kind, const char* dir, int32_t redo_at,
                        record_reader* reader, file_info* then_apply);

// What a run that finishes an interrupted one needs of the intent file that
// it updates and at last deletes, asked before its first change: that it
// opens for update and that the folder lets it be deleted ("Cannot finish
// the interrupted upgrade! File './PATCHER.RUN' cannot be opened for
// writing."). False, with the refusal said, when not.
bool check_intent_writable(const char* dir);

// The bytes that a file of length bytes takes on a drive of that unit.
uint64_t allocated_bytes(int32_t length, uint32_t unit);

#endif
