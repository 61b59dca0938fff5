// Finding where an interrupted run stopped, so that the next run can finish it.
//
// A run is one or two walks (an apply, a removal, or a removal and then an
// apply), as the intent file names them. Each walk is a sequence of steps, one
// for each file record with its data records, and the engines commit their
// work to the disk at the end of every step. A run that ended early, by a kill
// or by a power cut, therefore leaves the steps before some step h done, the
// steps after it untouched, and step h itself anywhere between the two: some of
// its writes made and others lost, a write torn at a sector, a rename or a
// deletion made or not. find_finish_point tells h from the folder, following
// every name of the run through the steps (whether it is there, its length, the
// bytes that each data record leaves or expects); the engines then do step h
// over whole and carry on with the steps after it.
#ifndef INTERRUPTED_WALK_H
#define INTERRUPTED_WALK_H

#include <stdint.h>

#include "file_access.h"
#include "patch_format.h"

struct planned_walk {
    walk_kind kind;
    file_info* patch; // validated, open for reading
};

enum class finish_kind {
    redo,     // step_at of walk is the step to do over, the run goes on from there
    finished, // every step is done: nothing is left to do
    no_fit,   // the folder is at no point of the run
};

struct finish_point {
    finish_kind kind;
    int walk;
    int32_t step_at; // the offset of the step's file record in its patch
};

// Reads the walks' patches from just behind their headers and the game files
// they name; changes nothing. Where several points fit, the latest is taken.
// With no_fit, culprit (work_buffer_size bytes) holds the path of a file that
// is not as any point of the run leaves it.
finish_point find_finish_point(const planned_walk* walks, int count, const char* dir,
                               char* culprit);

#endif
