#include "unapply_engine.h"

#include <stdio.h>
#include <string.h>

#include "interrupt.h"
#include "target_limits.h"

namespace {

struct unapply_walk : walk_paths {
    file_info* patch;
    file_info* target;
    uint8_t file_type;
    bool skip;
    bool redoing;       // the step in hand is the one that an interrupted run left
    bool names_changed; // it deleted or renamed a file
    int32_t redo_at;

    unapply_walk(file_info* patch_file, const char* directory, int32_t redo)
        : walk_paths(directory), patch(patch_file), target(nullptr), file_type(0), skip(false),
          redoing(false), names_changed(false), redo_at(redo)
    {
    }

    void release()
    {
        if (target != nullptr)
            close_file(target);
        target = nullptr;
    }

    // The end of a step: what it wrote reaches the disk before the next
    // step begins, so that a power cut can undo only the step in hand.
    void end_step()
    {
        if (target != nullptr && target->stream != nullptr)
            commit_file(target);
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
    // copy or an added file is deleted if it is still there, a renamed file
    // gets its old name back unless it has it already.
    __attribute__((cold)) void redo_file_step(file_header record)
    {
        switch (record.type) {
        case file_inplace:
            target = look_up(record.src_filename);
            open_file(target, "r+b");
            break;
        case file_copy:
        case file_add:
            target = look_up(record.dst_filename);
            if (!target->missing) {
                delete_file(target);
                names_changed = true;
            }
            break;
        case file_rename: {
            file_info* renamed = look_up(record.dst_filename);
            if (!renamed->missing) {
                file_info* original = look_up(record.src_filename);
                rename_file(renamed, original);
                close_file(original);
                names_changed = true;
            }
            close_file(renamed);
            target = look_up(record.src_filename);
            open_file(target, "r+b");
            break;
        }
        }
    }

    bool on_file(file_header record, int32_t at)
    {
        stop_if_interrupted();
        skip = false;
        redoing = false;
        end_step();
        file_type = record.type;
        // A finishing run passes over the steps that were undone before the
        // one it does over.
        if (at < redo_at) {
            skip = true;
            return true;
        }
        unpatch_file_message(record);
        if (at == redo_at) {
            redoing = true;
            redo_file_step(record);
            return true;
        }

        target = look_up(record.type != file_inplace ? record.dst_filename
                                                     : record.src_filename);
        if (target->missing) {
            // No line end: the next line of output follows on this one.
            printf("File not found '%s'", target->name);
            skip = true;
            return true;
        }
        switch (record.type) {
        case file_rename: {
            file_info* original = look_up(record.src_filename);
            rename_file(target, original);
            names_changed = true;
            close_file(original);
            release();
            target = look_up(record.src_filename);
            open_file(target, "r+b");
            break;
        }
        case file_copy:
        case file_add:
            // Stays the target, unopened, until the next file record.
            delete_file(target);
            names_changed = true;
            break;
        default:
            open_file(target, "r+b");
            break;
        }
        return true;
    }

    bool on_data(data_header record, int32_t data_at)
    {
        stop_if_interrupted();
        if (skip || file_type == file_copy || file_type == file_add)
            return true;
        unpatch_data_message(record);
        bool mismatch = false;
        if (redoing && record.type == data_replace) {
            // Each byte is old or new where the record was written back in part.
            mismatch = !holds_old_or_new(patch, target, record, data_at);
            if (!mismatch)
                add_old_data(patch, target, record, data_at);
        } else if (redoing && record.type == data_append &&
                   file_size(target) <= record.offset) {
            // The appended bytes are gone already.
        } else {
            switch (record.type) {
            case data_truncate:
                mismatch = patch_untruncate(patch, target, record, data_at);
                break;
            case data_append:
                mismatch = patch_unappend(patch, target, record, data_at);
                break;
            case data_replace:
                mismatch = patch_unreplace(patch, target, record, data_at);
                break;
            }
        }
        if (mismatch)
            printf("patched data did not match in file %s at offset %ld\n", target->name,
                   static_cast<long>(record.offset));
        return true;
    }
};

} // namespace

void unapply_patch(file_info* patch, const char* dir)
{
    unapply_patch_from(patch, dir, 0);
}

void unapply_patch_from(file_info* patch, const char* dir, int32_t redo_at)
{
    unapply_walk walk(patch, dir, redo_at);
    hold_interrupts();
    walk_records(patch, walk);
    walk.end_step();
}

bool patch_unreplace(file_info* patch, file_info* target, data_header record, int32_t data_at)
{
    if (!compare_new_data(patch, target, record, data_at))
        return true;
    add_old_data(patch, target, record, data_at);
    return false;
}

bool patch_untruncate(file_info* patch, file_info* target, data_header record, int32_t data_at)
{
    add_old_data(patch, target, record, data_at);
    return false;
}

bool patch_unappend(file_info* patch, file_info* target, data_header record, int32_t data_at)
{
    if (!compare_new_data(patch, target, record, data_at))
        return true;
    truncate_file(target, record.offset);
    return false;
}

void add_old_data(file_info* patch, file_info* target, data_header record, int32_t data_at)
{
    write_patch_bytes(patch, old_data_at(record, data_at), target, record);
}

void unpatch_file_message(file_header record)
{
    char src[name_field_length + 1];
    char dst[name_field_length + 1];
    get_filename(record.src_filename, src);
    get_filename(record.dst_filename, dst);
    switch (record.type) {
    case file_inplace:
        printf("unpatching file %s\n", src);
        break;
    case file_copy:
        printf("deleting copied file %s (from %s)\n", dst, src);
        break;
    case file_rename:
        printf("renaming file %s -> %s\n", dst, src);
        break;
    case file_add:
        printf("deleting added file %s\n", dst);
        break;
    }
}

void unpatch_data_message(data_header record)
{
    const char* word = record.type == data_replace    ? "unreplacing"
                       : record.type == data_append   ? "unappending"
                       : record.type == data_truncate ? "untruncating"
                                                      : nullptr;
    if (word != nullptr)
        print_data_line(word, record);
}
