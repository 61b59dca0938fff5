// The checks of a whole patch: its header, validation (the first walk over
// every patch, which asks each record the rules of record_rules.h), and the
// two state checks, which tell whether a folder stands as the patch expects
// before or leaves after.
#ifndef PATCH_CHECKS_H
#define PATCH_CHECKS_H

#include <stdint.h>

#include "engine_walk.h"
#include "file_access.h"
#include "patch_format.h"

// Returns only when the header is valid, leaving the patch file at offset 8;
// otherwise reports on standard error and ends the program with status -1.
void verify_patch_header(file_info* patch);

// Walks every record from just behind the header and ends the program with
// status 1 and a message on standard output at the first record that breaks
// a rule of a well-formed patch or that this system cannot carry. Leaves the
// patch file at its end. Returns the CRC-32 of every record header of the
// patch in order, the patch header first (the intent file's check). dir is
// the folder that the patch's names are joined to: the system's answer on
// which file a name reaches is asked there.
//
// With applied, the same walk also asks the applied check (silent) and
// writes its answer there. Validation's verdict comes first: a malformed
// record ends the run as above whatever the check met, and a game file that
// the check cannot open is asked again by the check alone once validation
// has passed, with that check's file error.
//
// Without checked, the CRC is not computed (0 comes back): the check costs a
// slow computer more than the rest of validation, and a run needs it only
// for the patches it walks, whose walks compute it (start_patch_check).
uint32_t validate_patch(file_info* patch, const char* dir, bool* applied = nullptr,
                        bool checked = true);
// The running CRC-32 of the patch header, from which a walk that passes it
// to walk_records goes on (crc_finish gives the check).
uint32_t start_patch_check(file_info* patch);

// The state checks, walks over a validated patch. They change
// nothing on disk; with verbose they print the reason of the first failure.
bool is_patch_unapplied(file_info* patch, const char* dir, bool verbose);
bool is_patch_applied(file_info* patch, const char* dir, bool verbose);

// The state checks as walk handlers, for a walk that shares them with
// another (walk_both in record_walk.h). A tolerant check that cannot open a
// file stops, undecided, instead of ending the program, so that the walk it
// shares goes on; its caller then asks the check alone.
struct check_walk : walk_paths {
    file_info* patch;
    bool verbose;
    bool tolerant;
    file_info* target;
    bool failed;
    bool undecided;

    check_walk(file_info* patch_file, const char* directory, bool report, bool tolerate = false);
    void release_target();
    bool fail();
    // Opens the target for the comparisons; false when a tolerant check
    // cannot.
    bool open_target();
};

// What the apply will find: every source of its size, every name that it
// gives a file free, every byte that it compares.
struct unapplied_check : check_walk {
    using check_walk::check_walk;
    bool on_file(file_header record, int32_t at);
    bool on_data(const data_header& record, int32_t data_at);
};

// What the apply leaves: every file it leaves bytes under, every byte that it
// writes.
struct applied_check : check_walk {
    using check_walk::check_walk;
    bool on_file(file_header record, int32_t at);
    bool on_data(const data_header& record, int32_t data_at);
};

#endif
