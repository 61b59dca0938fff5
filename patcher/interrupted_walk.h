// The check of an interrupted run's recorded position before its run is
// finished (walk_position.h says what the run records and when): the folder
// is compared with what the run left there, never searched for a point that
// fits.
//
// The position must be one where the run records one. The part that begins
// there must stand as the interrupted run may have left it in hand: each
// replace old or new byte by byte, each cut made or its bytes still there,
// each rename made or not, each source there with its length. The steps after
// it that find their files as the walk's check saw them must still find them
// so: sources of their length, no file where a step makes one, the bytes
// that they compare.
#ifndef INTERRUPTED_WALK_H
#define INTERRUPTED_WALK_H

#include <stdint.h>

#include "file_access.h"
#include "patch_format.h"
#include "walk_position.h"

struct planned_walk {
    walk_kind kind;
    file_info* patch; // validated, open for reading
};

enum class finish_kind {
    redo,         // the position holds: the run goes on from there
    no_fit,       // a file is not as the interrupted run left it
    not_recorded, // no run records this position
};

struct finish_point {
    finish_kind kind;
    // The first file record behind the part in hand: the steps before it
    // and from the position on are done over (preflight.h).
    int32_t redo_until;
    // The first record of the part in hand that the folder does not show as
    // the uninterrupted run leaves it: the data records before it are
    // passed over as they are.
    int32_t settled_until;
    // The needs of the rest of the walk are met (preflight.h); where not,
    // the need was said.
    bool needs_met;
};

// Reads the walk of the position and the game files it names, in one walk
// with the needs of the finishing run (check_finish_needs in preflight.h,
// then_apply the apply that follows a removal); changes nothing. With
// no_fit, culprit (work_buffer_size bytes) holds the path of the file that
// is not as the interrupted run left it.
finish_point check_finish_point(const planned_walk& walk, const walk_position& position,
                                const char* dir, char* culprit, file_info* then_apply);

#endif
