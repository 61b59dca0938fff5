// The scratch folder of a run: one folder in the system's temporary folder
// in which the series is marked and the patch proved, on a copy of the old
// release, with what the patch tool prints going to a log there; and the
// exit handler that removes it, and the patch under its temporary name,
// however the run ends (scratch_folder.cpp).
#ifndef SCRATCH_FOLDER_H
#define SCRATCH_FOLDER_H

#include <stddef.h>

#include "file_access.h"
#include "patch_builder.h"
#include "patch_series.h"

// Remembers the patch written under its temporary name, so that it is
// removed however the run ends, unless it has been given its name.
void track_temporary_patch(const char* path);
void forget_temporary_patch();

// Names, each once, in owned copies; an empty name is none.
struct name_list {
    int count;
    int capacity;
    char** names;

    void add(const char* name);
    bool has(const char* name) const;
    void release();
};

struct scratch_folder {
    const patch_plan* plan;
    const patch_series* series;
    const char* patch_path; // the new patch, under its temporary name
    const char* patch_name; // PATCH_FILE as the author gave it
    char game[4096];        // the copy of the old release
    // Every file that the new patch and the older ones name: all that a copy
    // holds of the old release besides its folders. The marks of a series
    // name none besides these: each one is a file of an older patch.
    name_list named;

    // The file opened for reading ("rb").
    file_info* open_patch(const char* path);
    // Whether the patch at path looks applied on the game copy, as patcher's
    // applied check finds it (its report goes to the log).
    bool finds_applied(const char* path);
    // The next step of the proof or of the marks, on the progress line; the
    // run ends here at a request to stop.
    void show_step(const char* what);

    // The checks and engines print to the log only: standard output holds
    // what the patch tool said since start_patch_tool, so that a report of
    // an earlier stage is not taken for one of this. Where the patch tool
    // itself ends the run between the two, the exit handler says so with
    // the last line of the log, after fault where one is named (empty: the
    // patch failed its proof).
    void fresh_log();
    void start_patch_tool();
    void stop_patch_tool();
    void name_tool_fault(const char* fault);
    // The last line of the log that is not empty, in line (size bytes).
    void last_log_line(char* line, size_t size);

    // The copy as a player has it: the old release (the files that the
    // series names, and every folder) and, from state 1 on, the older patch
    // state - 1 applied.
    void make_state(int state);
    // Whether the copy differs from what it should hold of every file that
    // the series names: the new release (and the kept files of the old one)
    // when applied, else the old one. Folders are the old release's: no
    // patch makes or removes one. Files at the top named in ignored are
    // passed over. The first name that differs, or that files are missing,
    // goes to which.
    bool differs(bool applied, const name_list* ignored, char* which, size_t size);
    // A file of the old release that the new one lacks and that stays with
    // --keep-removed.
    bool is_kept(const char* name) const;
};

// Makes the scratch folder, sends standard output to its log and names the
// files of the plan. A series adds the files of its older patches.
void open_scratch(scratch_folder* scratch, const char* patch_path, const char* patch_name,
                  const patch_plan* plan, const patch_series* series);
// Gives standard output back and removes the folder.
void close_scratch(scratch_folder* scratch);

#endif
