// The builder: which record each file of the new release gets, and the
// patch file written from that plan.
#ifndef PATCH_BUILDER_H
#define PATCH_BUILDER_H

#include <stdint.h>

#include "file_access.h"
#include "folder_walk.h"
#include "patch_series.h"

// In the order in which the records stand in the patch (see plan_patch).
enum class planned_change { copy, rename, inplace, add, kept };

struct planned_file {
    planned_change change;
    const char* name;   // the file in the new release (the old one for kept)
    const char* source; // the old file copied or renamed, else null
    int32_t old_size;   // of the source, 0 for an added file
    int32_t new_size;
    int data_records;   // counted as the patch is written
    bool with_data;     // a copy or rename followed by the data records that
                        // turn the source's bytes into the new file's
    bool marks_only;    // unchanged; named only for its series marks
};

struct patch_plan {
    const folder_list* old_files;
    const folder_list* new_files;
    int count;
    planned_file* files; // in the order of the patch, then the kept ones
    int unchanged;       // files equal in both releases, left out
    int kept;            // of the files, those left untouched
    bool keep_removed;   // what the new release lacks stays as it is
    bool not_for_dos;    // a name it carries breaks a rule of DOS names
    int mark_count;
    series_mark* marks;  // patch_series.h
};

// Data records are at most this long, so that every target can carry them.
static const int32_t max_record_data = 65535;
// A replace record holds its old bytes and then its new ones: at this length
// both copies of a byte stand within the 32 KiB that deflate looks back, so
// that a zipped patch holds each changed byte about once.
static const int32_t max_replace_data = 16000;
// Two runs of changed bytes closer than this are one replace record: the
// bytes between them cost two each, a second record a header of 16.
static const int32_t max_merged_gap = 8;

// Chooses the cheapest correct record for every file, or refuses what a
// patch or patcher cannot express. keep_removed leaves the files that the
// new release lacks and that no rename takes as they are instead of
// refusing them; every name the patch carries must meet name_rules
// (file_names.h). A plan without records is the caller's to refuse
// (refuse_empty_plan).
patch_plan* plan_patch(const folder_list* old_files, const folder_list* new_files,
                       bool keep_removed, uint8_t name_rules);
// Refuses a plan without a record: the releases hold the same files (but
// for the kept ones). A series asks it once its marks are added, since a
// new release equal to the original one takes back every older patch with
// marks alone.
void refuse_empty_plan(const patch_plan* plan);
void free_patch_plan(patch_plan* plan);
// Gives the file of both releases an in-place record that holds only its
// series marks (marks_only), unless it has an in-place record already.
void plan_marks_only(patch_plan* plan, const char* name);

// Writes the patch of the plan to the file, open for writing and empty, and
// returns its length; counts each file's data records in the plan. With no
// file (null) only the length and the records are counted.
int32_t write_patch(patch_plan* plan, file_info* patch);

#endif
