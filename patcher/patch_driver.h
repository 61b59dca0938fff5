// The patch driver: the walks of a run as the survey found the folder
// (patch_survey.h), a new run's or an interrupted one's.
#ifndef PATCH_DRIVER_H
#define PATCH_DRIVER_H

#include "engine_walk.h"
#include "file_access.h"
#include "intent_file.h"
#include "interrupted_walk.h"
#include "patch_survey.h"

// The walks of the run, with what they met (walk_report in engine_walk.h).
walk_report do_upgrade(patchdata data);
walk_report do_downgrade(patchdata data);
// With an intent file: checks that the patches of the interrupted run are
// there as it walked them; where one is missing or has changed, that is said
// and the program ends with status 1.
void find_finish(patchdata* data);
// Prints which walk was interrupted and what the run will do.
void report_interrupted(patchdata data);
// Finishes the interrupted run and deletes its intent file. First the
// folder is checked against the position that the run recorded
// (interrupted_walk.h): where the position is none that a run records, or a
// file is not as the run left it, that is said and the program ends with
// status 1, nothing changed.
walk_report do_finish(patchdata data);

#endif
