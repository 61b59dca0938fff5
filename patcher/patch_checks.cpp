#include "patch_checks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check_sum.h"
#include "engine_walk.h"
#include "output_line.h"
#include "patch_format.h"
#include "progress_line.h"
#include "record_bytes.h"
#include "record_rules.h"
#include "record_walk.h"
#include "run_end.h"

// ---- Header verification and validation -------------------------------------

[[noreturn]] static void verify_failed()
{
    exit(-1);
}

void verify_patch_header(file_info* patch)
{
    unsigned char bytes[patch_header_length];
    seek_through_file(patch, 0, SEEK_SET);
    bool whole = read_from_file(patch, bytes, patch_header_length);
    // What earlier steps printed is pushed out first, so that it stands ahead of the messages
    // below, which go to stderr.
    fflush(stdout);
    // A short read is caught before the tag is looked at, as the buffer would then be partly
    // unset.
    if (!whole || !has_tag(bytes, 'P', 'Z')) {
        fprintf(stderr, "Not a patch file! Verify failed!\n");
        verify_failed();
    }
    patch_header header = decode_patch_header(bytes);
    if (header.version != '1') {
        fprintf(stderr, "Patch file incorrect version! (expected=%c, actual=%c) Verify failed!\n",
                '1', header.version);
        verify_failed();
    }
    // Equality refuses both a patch cut short and one with bytes behind its end.
    if (header.size != recorded_size(patch)) {
        fprintf(stderr,
                "File size does not match size in header! (expected=%ld, actual=%ld) Verify "
                "failed!\n",
                static_cast<long>(header.size), static_cast<long>(recorded_size(patch)));
        verify_failed();
    }
}

namespace {
// The first walk over a patch: each record is checked as it is read; this
// handler only keeps the walk going to the end.
struct every_record {
    bool on_file(file_header, int32_t)
    {
        return true;
    }
    bool on_data(const data_header&, int32_t)
    {
        return true;
    }
};
} // namespace

__attribute__((cold)) uint32_t start_patch_check(file_info* patch)
{
    unsigned char header[patch_header_length];
    seek_through_file(patch, 0, SEEK_SET);
    if (!read_from_file(patch, header, patch_header_length))
        file_error(patch, could_not_read);
    return crc_update(crc_start, header, patch_header_length);
}

uint32_t validate_patch(file_info* patch, const char* dir, bool* applied, bool checked)
{
    uint32_t check = checked ? start_patch_check(patch) : 0;
    every_record rules;
    applied_check state(patch, dir, false, true);
    start_progress_line(patch, 1, nullptr);
    walk_both(patch, dir, patch_header_length, rules, true, state, applied != nullptr,
              checked ? &check : nullptr);
    state.release_target();
    if (applied != nullptr && state.undecided) {
        // The check alone, in the same walk without validation, which has
        // passed: a file that it cannot open ends the run. Rare: the line's
        // figure stands where the first walk left it until this one passes.
        applied_check alone(patch, dir, false, false);
        walk_both(patch, dir, patch_header_length, rules, false, alone, true);
        alone.release_target();
        state.failed = alone.failed;
    }
    end_progress_line();
    if (applied != nullptr)
        *applied = !state.failed;
    return checked ? crc_finish(check) : 0;
}

// ---- State checks -----------------------------------------------------------

check_walk::check_walk(file_info* patch_file, const char* directory, bool report, bool tolerate)
    : walk_paths(directory), patch(patch_file), verbose(report), tolerant(tolerate),
      target(nullptr), failed(false), undecided(false)
{
}

// Nulling the pointer makes a second call do nothing, so this can run at every file record and
// again after the walk.
void check_walk::release_target()
{
    if (target != nullptr)
        close_file(target);
    target = nullptr;
}

bool check_walk::fail()
{
    failed = true;
    return false;
}

__attribute__((cold)) bool check_walk::open_target()
{
    if (!tolerant) {
        open_file(target, "rb");
        return true;
    }
    if (try_open_file(target, "rb"))
        return true;
    // Marks the failure as no real answer, since the file was there but its bytes went unseen.
    // target stays set for release_target to close.
    undecided = true;
    return fail();
}

// Says why a file that stands at a name has no size that a record can name,
// and true; false for a file that has one.
__attribute__((cold)) static bool say_sizeless(const file_info* file, const char* check)
{
    if (file->kind == kind_too_large)
        print_output("%s: file '%s' is too large\n", check, file->name);
    else if (file->kind == kind_other)
        print_output("%s: file '%s' is not a file\n", check, file->name);
    else
        return false;
    return true;
}

// The file records of the checks are few beside their data records: built
// small, like the rest that runs once per file.
__attribute__((cold)) bool unapplied_check::on_file(file_header record, int32_t)
{
    release_target();
    if (has_source(record)) {
        target = look_up(record.src_filename);
        if (!has_size(target, record.size)) {
            if (verbose && !say_sizeless(target, "is_patch_unapplied"))
                print_output("is_patch_unapplied: file '%s' size %ld expected %ld\n", target->name,
                             static_cast<long>(recorded_size(target)),
                             static_cast<long>(record.size));
            return fail();
        }
        if (!open_target())
            return false;
    }
    const file_step& step = file_step_of(walk_kind::apply, record.type);
    if (step.to != step.from) {
        file_info* destination = look_up(name_in(record, step.to));
        bool exists = destination->missing == 0;
        if (exists && verbose)
            print_output("is_patch_unapplied: unexpected file '%s'\n", destination->name);
        close_file(destination);
        if (exists)
            return fail();
    }
    return true;
}

bool unapplied_check::on_data(const data_header& record, int32_t data_at)
{
    const data_step& step = data_step_of(walk_kind::apply, record.type);
    if (step.compares != data_bytes::none &&
        !compare_data(patch, target, record, data_at, step.compares)) {
        if (verbose)
            print_output("is_patch_unapplied: file '%s' unexpected data at offset %ld\n",
                         target->name, static_cast<long>(record.offset));
        return fail();
    }
    return true;
}

__attribute__((cold)) bool applied_check::on_file(file_header record, int32_t)
{
    release_target();
    target = look_up(name_in(record, file_step_of(walk_kind::apply, record.type).to));
    if (target->missing) {
        // The message names the other check: players and their scripts know
        // the line in this form.
        if (verbose)
            print_output("is_patch_unapplied: missing file '%s'\n", target->name);
        return fail();
    }
    if (!has_size(target, recorded_size(target))) {
        if (verbose)
            say_sizeless(target, "is_patch_unapplied");
        return fail();
    }
    return open_target();
}

bool applied_check::on_data(const data_header& record, int32_t data_at)
{
    const data_step& step = data_step_of(walk_kind::apply, record.type);
    if (step.writes != data_bytes::none &&
        !compare_data(patch, target, record, data_at, step.writes)) {
        if (verbose)
            print_output("is_patch_applied: file '%s' unexpected data at offset %ld\n",
                         target->name, static_cast<long>(record.offset));
        return fail();
    }
    return true;
}

bool is_patch_unapplied(file_info* patch, const char* dir, bool verbose)
{
    unapplied_check check(patch, dir, verbose);
    walk_records(patch, dir, check);
    check.release_target();
    return !check.failed;
}

bool is_patch_applied(file_info* patch, const char* dir, bool verbose)
{
    applied_check check(patch, dir, verbose);
    walk_records(patch, dir, check);
    check.release_target();
    return !check.failed;
}
