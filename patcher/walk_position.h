// How far a run got: the position that a run records as it goes, so that the
// run that finishes it knows where it stopped instead of reading it off the
// folder.
//
// A walk is cut into parts. A part begins where the folder alone could no
// longer tell what was done; before its first change the run records the
// position of the part, in the intent file, and commits it, after the
// commit of everything before. A finishing run does the part in hand over
// from its start, each change in a form that gives the same bytes whether it
// was made before or not, and carries on from there as any run would.
//
// Which places begin a part follows from the patch alone (position_plan),
// so that a finishing run can tell a recorded position from a forged one:
// - the first step of each walk (the intent file holds that position, and an
//   apply that follows a removal records it before its first change);
// - a step that names a file which an earlier step of the walk changes: the
//   walk's check saw that file otherwise, so its records may not match;
//   each of its data records is then a part of its own too, recorded once
//   its bytes compared (a record that does not match records nothing);
// - a data record that starts before the end of one before it in its step
//   (out of order, overlapping, after a cut): from there on each record of
//   the step is a part of its own;
// - a step that names a file which another step of the part in hand names,
//   and the first step after one that recorded its records.
// Within a part every step finds its files as the walk's check compared
// them and no step changes what another reads or writes, so each is done
// over on its own: a replace written where each byte is old or new, a cut
// made where the compared tail is still there, a copy made afresh, a rename
// made unless it was.
#ifndef WALK_POSITION_H
#define WALK_POSITION_H

#include <stdint.h>

#include "patch_format.h"

// Where a walk stands in its run: what its refusal leaves, and what its
// check may take as known.
enum class walk_place {
    first,     // the run's first walk: its intent file is written before it,
               // and the check before it compared every byte it compares
    following, // after a removal in the same run: the folder is not yet as it
               // will find it, so its files are taken as its records say, and
               // a refusal deletes the run's intent file, since the folder is
               // then as a refusal leaves it
    finishing, // the rest of an interrupted walk: nothing is certain, and a
               // refusal keeps the intent file, the run is still to be finished
};

// A recorded position: the part in hand begins at the file record at
// step_at of walk walk (its index in the intent file), at the step's start
// (record_at 0) or at its data record at record_at, when the step's file
// was length bytes long.
struct walk_position {
    int walk;
    int32_t step_at;
    int32_t record_at;
    int32_t length;
};

// A set of names as hashes of the files they reach (name_hash): two names
// of one file are in it alike. Where memory runs out it holds every name,
// which only makes more parts.
struct name_set {
    uint32_t* slots;
    int32_t room;
    int32_t count;
    bool full;

    void clear();
    bool has(uint32_t hash) const;
    void add(uint32_t hash);
    void release();
};

// The files that a step names, as hashes (name_hash) in names: first those
// it only reads (*read_only of them: a copy's source, or the source whose
// length an added file's record names), then those it changes. The count
// comes back.
int step_names(walk_kind kind, const file_header& record, uint32_t names[2], int* read_only);

// Where the parts of one walk begin, asked in the walk's order of every
// record from the first. The engines ask it to know when to record, the
// finishing run to know where a part ends.
struct position_plan {
    walk_kind kind;
    name_set changed; // the files that the steps so far change
    name_set named;   // the files that the steps of the part in hand name
    bool alone;       // the step in hand records each data record
    bool began;       // no step yet
    uint16_t cut_type; // the data record type that cuts in this walk
    int32_t reach;    // the end of the furthest range of its records so far

    explicit position_plan(walk_kind walk);
    ~position_plan();
    // A file record: true when a part begins with it.
    bool begins_part(const file_header& record);
    // A data record of the step in hand: true when it is a part of its own.
    // Asked of every record of every walk: inline, it spares the DOS program
    // a call each time.
    bool stands_alone(const data_header& record)
    {
        if (!alone) {
            alone = record.offset < reach;
            // A cut reaches to the end of the file, whatever follows.
            reach = record.type == cut_type ? INT32_MAX : record.offset + record.size;
        }
        return alone;
    }
};

// Whether a finishing run passes over the step whose file record stands at
// step_at: the interrupted run did it before the part that the finishing
// run does over, which begins at the file record at redo_at (0: a run that
// finishes nothing, which passes over no step). Both engines, the preflight
// and the check of the folder against the position ask it.
inline bool step_passed_over(int32_t step_at, int32_t redo_at)
{
    return step_at < redo_at;
}

// Keeps the position of the part that begins here in the intent file and
// commits it (intent_file.cpp).
void record_position(const walk_position& position);

// carry_data (record_bytes.h) for a data record that is a part of its own:
// where its bytes compare, what the step wrote so far (and, with
// names_changed, the folder) is committed, then position with the file's
// length, and then the record's change. True when the bytes did not match.
bool carry_data_alone(file_info* patch, file_info* finds, file_info* leaves,
                      const data_header& record, int32_t data_at, const data_step& step,
                      const char* dir, bool names_changed, walk_position position);
// carry_data for a record of the part that a finishing run does over: the
// same bytes whether the interrupted run carried the record out, in part
// or not at all. A copy's records compare in its source, which the step
// leaves as it was; elsewhere a replace is written where each byte is the
// old or the new one, a cut is made where the file still reaches beyond
// it and the bytes it removes compare, and new bytes are written again.
bool redo_data(file_info* patch, file_info* finds, file_info* leaves, const data_header& record,
               int32_t data_at, const data_step& step);

// What an engine's walk knows of where its run stands, and how it carries
// out the data records that a position concerns; both engines are one in it.
struct position_walk {
    file_info* patch;
    bool redoing;       // the part in hand is the one that an interrupted run left
    bool names_changed; // the step made, emptied, deleted or renamed a file
    const walk_position* redo; // where a finishing run begins, or null
    int32_t settled_until;     // its records before this need nothing
    int walk;                  // the walk's index in the intent file; -1: none kept
    int32_t step_at;           // the file record in hand
    position_plan plan;

    position_walk(file_info* patch_file, walk_kind kind, int index, const walk_position* resume,
                  int32_t settled)
        : patch(patch_file), redoing(false), names_changed(false), redo(resume),
          settled_until(settled), walk(index), step_at(0), plan(kind)
    {
    }

    // A record of the part that a finishing run does over, or one that is a
    // part of its own (alone): carried out as the position asks, on the file
    // it finds and the one it leaves. True when the bytes did not match.
    bool carry_recorded(file_info* finds, file_info* leaves, const data_header& record,
                        int32_t data_at, const data_step& step, bool alone, const char* dir);
};

#endif
