#include "apply_engine.h"

#include <stdio.h>
#include <string.h>

#include "interrupt.h"
#include "target_limits.h"

namespace {

struct apply_walk : walk_paths {
    file_info* patch;
    file_info* source;
    file_info* destination; // the source itself for in-place and rename records
    bool skip;
    bool redoing;       // the step in hand is the one that an interrupted run left
    bool names_changed; // it made, emptied or renamed a file
    int32_t redo_at;
    int32_t redo_written_to; // the end of what the step done over wrote so far
    walk_report report;

    apply_walk(file_info* patch_file, const char* directory, int32_t redo)
        : walk_paths(directory), patch(patch_file), source(nullptr), destination(nullptr),
          skip(false), redoing(false), names_changed(false), redo_at(redo), redo_written_to(0),
          report{0, 0, 0}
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
    void stop_if_interrupted()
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

    bool on_file(file_header record, int32_t at)
    {
        stop_if_interrupted();
        skip = false;
        redoing = false;
        end_step();
        // A finishing run passes over the steps that were done before the
        // one it does over.
        if (at < redo_at) {
            skip = true;
            return true;
        }
        patch_file_message(record);
        const file_step& step = file_step_of(walk_kind::apply, record.type);
        if (at == redo_at) {
            // A file made afresh has none of the step's data records yet.
            redoing = step.action == file_action::in_place || step.action == file_action::rename;
            redo_written_to = 0;
            redo_file_step(step, record);
            return true;
        }

        if (record.src_filename[0] != '\0') {
            source = look_up(record.src_filename);
            if (!has_size(source, record.size)) {
                printf("File not found or size mismatch on file '%s';found %ld expected %ld\n",
                       source->name, static_cast<long>(recorded_size(source)),
                       static_cast<long>(record.size));
                skip = true;
                ++report.skipped;
            }
        }
        if (step.to != step.from) {
            destination = look_up(name_in(record, step.to));
            // A file that is already there is never truncated, overwritten or
            // replaced: its step is left out and its data records passed over.
            if (!destination->missing) {
                printf("File '%s' already exists\n", destination->name);
                if (!skip)
                    ++report.skipped;
                skip = true;
                return true;
            }
        }
        do_file_step(step, record);
        return true;
    }

    bool on_data(const data_header& record, int32_t data_at)
    {
        stop_if_interrupted();
        if (skip)
            return true;
        patch_data_message(record);
        if (destination->stream == nullptr)
            open_file(destination, "r+b");
        const data_step& step = data_step_of(walk_kind::apply, record.type);
        bool mismatch = false;
        if (redoing && step.compares != data_bytes::none && step.writes != data_bytes::none) {
            // Each byte is old or new where the record was written in part.
            mismatch = !holds_old_or_new(patch, destination, record, data_at);
            if (!mismatch)
                write_patch_bytes(patch, data_bytes_at(record, data_at, step.writes),
                                  destination, record);
        } else if (redoing && step.cuts) {
            // The cut may be made already, and a later append of this step
            // written over it in part: the uninterrupted run finds the old
            // tail unless an earlier record of the step wrote into it.
            mismatch = record.offset < redo_written_to;
            if (!mismatch && file_size(destination) > record.offset)
                truncate_file(destination, record.offset);
        } else {
            mismatch = carry_data(patch, source, destination, record, data_at, step);
        }
        if (redoing && !mismatch && !step.cuts && record.offset + record.size > redo_written_to)
            redo_written_to = record.offset + record.size;
        if (mismatch) {
            printf("original data did not match in file %s at offset %ld\n", source->name,
                   static_cast<long>(record.offset));
            ++report.mismatches;
        }
        return true;
    }
};

} // namespace

walk_report apply_patch(file_info* patch, const char* dir)
{
    return apply_patch_from(patch, dir, 0);
}

walk_report apply_patch_from(file_info* patch, const char* dir, int32_t redo_at)
{
    apply_walk walk(patch, dir, redo_at);
    hold_interrupts();
    resume_walk(patch, dir, redo_at, walk);
    walk.end_step();
    return walk.report;
}

void patch_file_message(file_header record)
{
    char src[name_field_length + 1];
    char dst[name_field_length + 1];
    get_filename(record.src_filename, src);
    get_filename(record.dst_filename, dst);
    switch (record.type) {
    case file_inplace:
        printf("patching file %s\n", src);
        break;
    case file_copy:
        printf("copying file %s -> %s\n", src, dst);
        break;
    case file_rename:
        printf("renaming file %s -> %s\n", src, dst);
        break;
    case file_add:
        printf("adding file %s\n", dst);
        break;
    }
}

void patch_data_message(const data_header& record)
{
    const char* word = record.type == data_replace    ? "replacing"
                       : record.type == data_append   ? "appending"
                       : record.type == data_truncate ? "truncating"
                                                      : nullptr;
    if (word != nullptr)
        print_data_line(word, record);
}
