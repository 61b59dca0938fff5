// The intent file: what a run that changes the game's files is about to do.
// It is written whole before the run's first change and deleted after its
// last, so that a folder holds one exactly while such a run is unfinished,
// and the next run knows for certain which walks to finish.
//
// Its bytes are the same on every system: one ASCII line per walk, in the
// order the walks run, each ended by CR LF:
//
//   apply SIZE CHECK NAME      or      remove SIZE CHECK NAME
//
// SIZE is the patch header's size in decimal, CHECK the CRC-32 (as zip and
// PNG compute it) of every record header of the patch in order, in 8
// lower-case hex digits, and NAME the patch file's name as the survey found
// it, to the end of the line. A reader takes LF alone as a line end too.
//
// Behind the walks' lines stand two lines of the run's position
// (walk_position.h), each 59 bytes:
//
//   step W STEP______ RECORD____ LENGTH____ SEQUENCE CHECK___
//
// W the walk's index, STEP, RECORD and LENGTH the position's figures in ten
// decimal digits, SEQUENCE in 8 lower-case hex digits, and CHECK the CRC-32
// of the line's first 48 bytes. The run writes each new position over the
// older of the two, with the next sequence, and commits it: a line that a
// power cut or a kill tore fails its check, and the other then holds the
// position before, whose part had not yet changed anything.
#ifndef INTENT_FILE_H
#define INTENT_FILE_H

#include <stdint.h>

#include "file_access.h"
#include "patch_format.h"
#include "target_limits.h"
#include "walk_position.h"

struct intent_walk {
    walk_kind kind;
    int32_t size;
    uint32_t check;
    char name[work_buffer_size];
};

// The walks of a run: an apply, a removal, or a removal and then an apply;
// and, read back, the position it recorded last.
struct intent {
    int count;
    intent_walk walks[2];
    walk_position position;
};

// The line of one walk of the patch; check is what validate_patch answered.
void plan_walk(intent_walk* walk, walk_kind kind, file_info* patch, uint32_t check);

// The length of the intent file of the run.
int32_t intent_length(const intent& run);
// Writes the intent file under its draft name, with the position of the
// start of its first walk, commits it, renames it and commits the folder.
void write_intent(const char* dir, const intent& run);
// Deletes the intent file and commits the folder.
void remove_intent(const char* dir);

// Looks for the intent file in any case of its name, and deletes a draft
// that a run left before it had its name. False when there is none; true
// with the walks and the position read when there is one as this program
// writes it, whose next position record_position then writes. Otherwise
// (one of an older form, which recorded no position, among them) it says
// so and ends the program with status 1.
bool read_intent(const char* dir, intent* run);
// The path of the intent file that write_intent wrote or read_intent read.
const char* intent_file_path();

#endif
