#include "unapply_engine.h"

#include <stdio.h>
#include <string.h>

#include "engine_walk.h"
#include "interrupt.h"
#include "output_line.h"
#include "progress_line.h"
#include "progress_words.h"
#include "record_bytes.h"
#include "record_walk.h"
#include "run_end.h"
#include "target_limits.h"
#include "walk_position.h"

namespace {

struct unapply_walk : walk_paths, position_walk {
    file_info* target;
    bool skip; // the data records of the step in hand are passed over
    walk_report report;

    unapply_walk(file_info* patch_file, const char* directory, int index,
                 const walk_position* resume, int32_t settled)
        : walk_paths(directory),
          position_walk(patch_file, walk_kind::removal, index, resume, settled),
          target(nullptr), skip(false), report{0, 0, 0}
    {
    }

    void release()
    {
        if (target != nullptr)
            close_file(target);
        target = nullptr;
    }

    void end_step()
    {
        commit_step(dir, target, names_changed);
        names_changed = false;
        release();
    }

    // A request to stop ends the run here, between two records.
    void end_walk_if_interrupted()
    {
        if (interrupt_requested()) {
            end_step();
            end_interrupted_run();
        }
    }

    // Undoes the file step on the file it finds, target: patches it in
    // place, gives it its old name back or deletes it.
    void do_file_step(const file_step& step, const file_header& record)
    {
        switch (step.action) {
        case file_action::in_place:
            open_file(target, "r+b");
            break;
        case file_action::rename: {
            file_info* original = look_up(name_in(record, step.to));
            rename_file(target, original);
            names_changed = true;
            close_file(original);
            reopen_renamed(step, record);
            break;
        }
        case file_action::remove:
            // Stays the target, unopened, until the next file record.
            delete_file(target);
            names_changed = true;
            break;
        case file_action::copy: // steps of an apply only
        case file_action::create:
            break;
        }
    }

    // The file in hand is the one under the name that the rename gave back,
    // opened for update by its first data record.
    void reopen_renamed(const file_step& step, const file_header& record)
    {
        release();
        target = look_up(name_in(record, step.to));
    }

    // The file step of the step that an interrupted run left, done over: a
    // copy or an added file is deleted if it is still there, a renamed file
    // gets its old name back unless it has it already.
    __attribute__((cold)) void redo_file_step(const file_step& step, const file_header& record)
    {
        target = look_up(name_in(record, step.from));
        if (!target->missing || step.action == file_action::in_place)
            do_file_step(step, record);
        else if (step.action == file_action::rename)
            reopen_renamed(step, record);
    }

    bool on_file(file_header record, int32_t at)
    {
        end_walk_if_interrupted();
        skip = false;
        end_step();
        bool begins = plan.begins_part(record);
        step_at = at;
        // A finishing run passes over the steps that were undone before the
        // part it does over.
        if (step_passed_over(at, redo != nullptr ? redo->step_at : 0)) {
            skip = true;
            return true;
        }
        if (begins)
            redoing = false;
        print_file_line(walk_kind::removal, record);
        const file_step& step = file_step_of(walk_kind::removal, record.type);
        skip = data_passed_over(step, true, true);
        if (redo != nullptr && at == redo->step_at) {
            redoing = true;
            // At a data record the file has its old name back already.
            if (redo->record_at == 0)
                redo_file_step(step, record);
            else
                target = look_up(name_in(record, step.to));
            return true;
        }
        if (redoing) {
            redo_file_step(step, record);
            return true;
        }
        // The first step's position is the intent file's own.
        if (begins && !plan.alone && walk >= 0 && at != patch_header_length)
            record_position(walk_position{walk, at, 0, 0});

        target = look_up(name_in(record, step.from));
        skip = data_passed_over(step, !target->missing, true);
        if (target->missing) {
            // No line end: the next line of output follows on this one.
            print_output("File not found '%s'", target->name);
            hold_progress_line();
            ++report.missing;
            return true;
        }
        if (plan.alone && walk >= 0)
            record_position(walk_position{walk, at, 0, 0});
        do_file_step(step, record);
        return true;
    }

    bool on_data(const data_header& record, int32_t data_at)
    {
        end_walk_if_interrupted();
        bool alone = plan.stands_alone(record);
        if (skip)
            return true;
        print_data_words(walk_kind::removal, record);
        if (target->stream == nullptr)
            open_file(target, "r+b");
        const data_step& step = data_step_of(walk_kind::removal, record.type);
        bool mismatch = redoing || alone
                            ? carry_recorded(target, target, record, data_at, step, alone, dir)
                            : carry_data(patch, target, target, record, data_at, step);
        if (mismatch) {
            print_output("patched data did not match in file %s at offset %ld\n", target->name,
                         static_cast<long>(record.offset));
            ++report.mismatches;
        }
        return true;
    }
};

} // namespace

walk_report unapply_patch(file_info* patch, const char* dir)
{
    return unapply_patch_at(patch, dir, -1, nullptr, 0);
}

walk_report unapply_patch_at(file_info* patch, const char* dir, int walk_index,
                             const walk_position* redo, int32_t settled_until)
{
    unapply_walk walk(patch, dir, walk_index, redo, settled_until);
    hold_interrupts();
    start_progress_line(patch, 1, nullptr);
    walk_records(patch, dir, walk);
    walk.end_step();
    end_progress_line();
    return walk.report;
}
