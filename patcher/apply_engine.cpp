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

    apply_walk(file_info* patch_file, const char* directory, int32_t redo)
        : walk_paths(directory), patch(patch_file), source(nullptr), destination(nullptr),
          skip(false), redoing(false), names_changed(false), redo_at(redo), redo_written_to(0)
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

    // The end of a step: what it wrote reaches the disk before the next
    // step begins, so that a power cut can undo only the step in hand.
    void end_step()
    {
        if (destination != nullptr && destination->stream != nullptr)
            commit_file(destination);
        if (names_changed)
            commit_folder(dir);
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

    // The file step of the step that an interrupted run left, done over: a
    // copy or an added file is made afresh; a rename is made unless the file
    // has its new name already.
    __attribute__((cold)) void redo_file_step(file_header record)
    {
        switch (record.type) {
        case file_inplace:
            source = look_up(record.src_filename);
            open_file(source, "r+b");
            destination = source;
            break;
        case file_copy:
            source = look_up(record.src_filename);
            open_file(source, "rb");
            destination = look_up(record.dst_filename);
            open_file(destination, "w+b");
            names_changed = true;
            copy_file(source, destination);
            break;
        case file_rename:
            source = look_up(record.src_filename);
            destination = look_up(record.dst_filename);
            if (!source->missing && destination->missing) {
                rename_file(source, destination);
                names_changed = true;
            }
            release();
            source = look_up(record.dst_filename);
            open_file(source, "r+b");
            destination = source;
            break;
        case file_add:
            destination = look_up(record.dst_filename);
            open_file(destination, "w+b");
            names_changed = true;
            break;
        }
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
        if (at == redo_at) {
            redoing = record.type == file_inplace || record.type == file_rename;
            redo_written_to = 0;
            redo_file_step(record);
            return true;
        }

        if (record.src_filename[0] != '\0') {
            source = look_up(record.src_filename);
            if (recorded_size(source) != record.size) {
                printf("File not found or size mismatch on file '%s';found %ld expected %ld\n",
                       source->name, static_cast<long>(recorded_size(source)),
                       static_cast<long>(record.size));
                skip = true;
            }
        }
        bool destination_taken = false;
        if (record.type != file_inplace) {
            destination = look_up(record.dst_filename);
            if (!destination->missing) {
                printf("File '%s' already exists\n", destination->name);
                skip = true;
                destination_taken = true;
            }
        }
        // A file that is already there is never truncated, overwritten or
        // replaced: its step is left out and its data records passed over.
        if (destination_taken)
            return true;

        switch (record.type) {
        case file_inplace:
            open_file(source, "r+b");
            destination = source;
            break;
        case file_copy:
            open_file(source, "rb");
            open_file(destination, "w+b");
            names_changed = true;
            copy_file(source, destination);
            break;
        case file_rename:
            rename_file(source, destination);
            names_changed = true;
            release();
            source = look_up(record.dst_filename);
            destination = source;
            open_file(source, "r+b");
            break;
        case file_add:
            open_file(destination, "w+b");
            names_changed = true;
            break;
        }
        return true;
    }

    bool on_data(data_header record, int32_t data_at)
    {
        stop_if_interrupted();
        if (skip)
            return true;
        patch_data_message(record);
        bool mismatch = false;
        if (redoing && record.type == data_replace) {
            // Each byte is old or new where the record was written in part.
            mismatch = !holds_old_or_new(patch, destination, record, data_at);
            if (!mismatch)
                add_new_data(patch, destination, record, data_at);
        } else if (redoing && record.type == data_truncate) {
            // The cut may be made already, and a later append of this step
            // written over it in part: the uninterrupted run finds the old
            // tail unless an earlier record of the step wrote into it.
            mismatch = record.offset < redo_written_to;
            if (!mismatch && file_size(destination) > record.offset)
                truncate_file(destination, record.offset);
        } else {
            switch (record.type) {
            case data_replace:
                mismatch = patch_replace(patch, source, destination, record, data_at);
                break;
            case data_append:
                mismatch = patch_append(patch, destination, record, data_at);
                break;
            case data_truncate:
                mismatch = patch_truncate(patch, source, destination, record, data_at);
                break;
            }
        }
        if (redoing && !mismatch && record.type != data_truncate &&
            record.offset + record.size > redo_written_to)
            redo_written_to = record.offset + record.size;
        if (mismatch)
            printf("original data did not match in file %s at offset %ld\n", source->name,
                   static_cast<long>(record.offset));
        return true;
    }
};

} // namespace

void apply_patch(file_info* patch, const char* dir)
{
    apply_patch_from(patch, dir, 0);
}

void apply_patch_from(file_info* patch, const char* dir, int32_t redo_at)
{
    apply_walk walk(patch, dir, redo_at);
    hold_interrupts();
    walk_records(patch, walk);
    walk.end_step();
}

bool patch_replace(file_info* patch, file_info* source, file_info* destination,
                   data_header record, int32_t data_at)
{
    if (!compare_old_data(patch, source, record, data_at))
        return true;
    add_new_data(patch, destination, record, data_at);
    return false;
}

bool patch_truncate(file_info* patch, file_info* source, file_info* destination,
                    data_header record, int32_t data_at)
{
    if (!compare_old_data(patch, source, record, data_at))
        return true;
    truncate_file(destination, record.offset);
    return false;
}

bool patch_append(file_info* patch, file_info* destination, data_header record, int32_t data_at)
{
    add_new_data(patch, destination, record, data_at);
    return false;
}

void add_new_data(file_info* patch, file_info* target, data_header record, int32_t data_at)
{
    write_patch_bytes(patch, new_data_at(record, data_at), target, record);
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

void patch_data_message(data_header record)
{
    const char* word = record.type == data_replace    ? "replacing"
                       : record.type == data_append   ? "appending"
                       : record.type == data_truncate ? "truncating"
                                                      : nullptr;
    if (word != nullptr)
        print_data_line(word, record);
}
