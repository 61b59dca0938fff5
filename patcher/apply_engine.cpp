#include "apply_engine.h"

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

struct apply_walk : walk_paths, position_walk {
    file_info* source;
    file_info* destination; // the source itself for in-place and rename records
    bool skip;
    walk_report report;

    apply_walk(file_info* patch_file, const char* directory, int index,
               const walk_position* resume, int32_t settled)
        : walk_paths(directory), position_walk(patch_file, walk_kind::apply, index, resume, settled),
          source(nullptr), destination(nullptr), skip(false), report{0, 0, 0}
    {
    }

    void release()
    {
        if (destination != nullptr && destination != source)
            close_file(destination);
        if (source != nullptr)
            close_file(source);
        source = nullptr;
        destination = nullptr;
    }

    void end_step()
    {
        commit_step(dir, destination, names_changed);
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

    // Makes the step's file under its name, once the names are looked up:
    // a copy of the source or an empty file, patched in place or renamed.
    void do_file_step(const file_step& step, const file_header& record)
    {
        switch (step.action) {
        case file_action::in_place:
            open_file(source, "r+b");
            destination = source;
            break;
        case file_action::copy:
            open_file(source, "rb");
            open_file(destination, "w+b");
            names_changed = true;
            copy_file(source, destination);
            break;
        case file_action::rename:
            rename_file(source, destination);
            names_changed = true;
            reopen_renamed(step, record);
            break;
        case file_action::create:
            open_file(destination, "w+b");
            names_changed = true;
            break;
        case file_action::remove: // a step of a removal only
            break;
        }
    }

    // The file in hand is the one under the name that the rename gave it,
    // opened for update by its first data record: a renamed file with none
    // needs no right to be written.
    void reopen_renamed(const file_step& step, const file_header& record)
    {
        release();
        source = look_up(name_in(record, step.to));
        destination = source;
    }

    // The file step of the step that an interrupted run left, done over: a
    // copy or an added file is made afresh; a rename is made unless the file
    // has its new name already.
    __attribute__((cold)) void redo_file_step(const file_step& step, const file_header& record)
    {
        if (step.from != name_field::none)
            source = look_up(name_in(record, step.from));
        if (step.to != step.from)
            destination = look_up(name_in(record, step.to));
        if (step.action != file_action::rename) {
            do_file_step(step, record);
            return;
        }
        if (!source->missing && destination->missing) {
            rename_file(source, destination);
            names_changed = true;
        }
        reopen_renamed(step, record);
    }

    void say_resized(const file_info* named, const file_info* measured, const file_header& record)
    {
        print_output("File not found or size mismatch on file '%s';found %ld expected %ld\n",
                     named->name, static_cast<long>(recorded_size(measured)),
                     static_cast<long>(record.size));
        ++report.skipped;
    }

    // Whether the source of a step done over has another size than its
    // record names, said as the engine says it; a renamed file is measured
    // under its new name once the rename was made.
    __attribute__((cold)) bool source_resized(const file_step& step, const file_header& record)
    {
        if (!has_source(record))
            return false;
        file_info* named = look_up(record.src_filename);
        file_info* measured = named;
        if (named->missing && step.action == file_action::rename)
            measured = look_up(record.dst_filename);
        bool resized = !has_size(measured, record.size);
        if (resized)
            say_resized(named, measured, record);
        if (measured != named)
            close_file(measured);
        close_file(named);
        return resized;
    }

    // The step at which a finishing run begins, when its position is a
    // data record: the step's file is there under its new name.
    __attribute__((cold)) void reopen_step(const file_step& step, const file_header& record)
    {
        if (step.action == file_action::copy) {
            source = look_up(name_in(record, step.from));
            open_file(source, "rb");
        }
        destination = look_up(name_in(record, step.to));
        if (source == nullptr)
            source = destination;
    }

    bool on_file(file_header record, int32_t at)
    {
        end_walk_if_interrupted();
        skip = false;
        end_step();
        bool begins = plan.begins_part(record);
        step_at = at;
        // A finishing run passes over the steps that were done before the
        // part it does over.
        if (step_passed_over(at, redo != nullptr ? redo->step_at : 0)) {
            skip = true;
            return true;
        }
        if (begins)
            redoing = false;
        print_file_line(walk_kind::apply, record);
        const file_step& step = file_step_of(walk_kind::apply, record.type);
        if (redo != nullptr && at == redo->step_at) {
            redoing = true;
            if (redo->record_at != 0) {
                reopen_step(step, record);
                return true;
            }
        }
        // The part's steps are done over, as the engine does them: where an
        // earlier step changed the source (the step records each data
        // record, and none was carried out yet), one of another size has its
        // data records passed over. The walk's check saw the others' sizes.
        if (redoing) {
            skip = plan.alone && source_resized(step, record);
            redo_file_step(step, record);
            return true;
        }
        // The first step's position is the intent file's own.
        if (begins && !plan.alone && walk >= 0 && at != patch_header_length)
            record_position(walk_position{walk, at, 0, 0});

        bool found = true;
        if (has_source(record)) {
            source = look_up(record.src_filename);
            found = has_size(source, record.size);
            if (!found)
                say_resized(source, source, record);
        }
        bool name_free = true;
        if (step.to != step.from) {
            destination = look_up(name_in(record, step.to));
            // A file that is already there is never truncated, overwritten or
            // replaced: its step is left out and its data records passed over.
            name_free = destination->missing != 0;
            if (!name_free) {
                print_output("File '%s' already exists\n", destination->name);
                if (found)
                    ++report.skipped;
            }
        }
        skip = data_passed_over(step, found, name_free);
        if (!name_free)
            return true;
        // A step that the walk's check did not see as it finds it records its
        // position once it is sure to change something: its file step is
        // made even where its source has another size.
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
        print_data_words(walk_kind::apply, record);
        if (destination->stream == nullptr)
            open_file(destination, "r+b");
        const data_step& step = data_step_of(walk_kind::apply, record.type);
        bool mismatch = redoing || alone
                            ? carry_recorded(source, destination, record, data_at, step, alone, dir)
                            : carry_data(patch, source, destination, record, data_at, step);
        if (mismatch) {
            print_output("original data did not match in file %s at offset %ld\n", source->name,
                         static_cast<long>(record.offset));
            ++report.mismatches;
        }
        return true;
    }
};

} // namespace

walk_report apply_patch(file_info* patch, const char* dir)
{
    return apply_patch_at(patch, dir, -1, nullptr, 0);
}

walk_report apply_patch_at(file_info* patch, const char* dir, int walk_index,
                           const walk_position* redo, int32_t settled_until)
{
    apply_walk walk(patch, dir, walk_index, redo, settled_until);
    hold_interrupts();
    // The line's work takes in the copies that the check before the walk
    // announced (plan_progress_work).
    start_progress_line(patch, 1, nullptr);
    walk_records(patch, dir, walk);
    walk.end_step();
    end_progress_line();
    return walk.report;
}
