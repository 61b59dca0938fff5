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
    resume_point from;

    unapply_walk(file_info* patch_file, const char* directory, resume_point start)
        : walk_paths(directory), patch(patch_file), target(nullptr), file_type(0), skip(false),
          from(start)
    {
    }

    void release()
    {
        if (target != nullptr)
            close_file(target);
        target = nullptr;
    }

    // A request to stop ends the run here, between two records.
    void stop_if_interrupted()
    {
        if (interrupt_requested()) {
            release();
            end_interrupted_run();
        }
    }

    bool on_file(file_header record, int32_t at)
    {
        stop_if_interrupted();
        skip = false;
        release();
        file_type = record.type;
        // A resumed walk passes over the file records that were undone before
        // the point. The one that holds it had its file step undone: the file
        // is back under its source name.
        if (at < from.file_at) {
            skip = true;
            return true;
        }
        unpatch_file_message(record);
        if (at < from.at) {
            target = look_up(record.src_filename);
            open_file(target, "r+b");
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
        int32_t at = data_at - data_header_length;
        if (skip || file_type == file_copy || file_type == file_add || at < from.at)
            return true;
        unpatch_data_message(record);
        // A torn record is written whole, whatever part of it is there.
        if (at == from.at && from.torn) {
            add_old_data(patch, target, record, data_at);
            return true;
        }
        bool mismatch = false;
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
        if (mismatch)
            printf("patched data did not match in file %s at offset %ld\n", target->name,
                   static_cast<long>(record.offset));
        return true;
    }
};

} // namespace

void unapply_patch(file_info* patch, const char* dir)
{
    unapply_patch_from(patch, dir, resume_point{0, 0, false});
}

void unapply_patch_from(file_info* patch, const char* dir, resume_point from)
{
    unapply_walk walk(patch, dir, from);
    hold_interrupts();
    walk_records(patch, walk);
    walk.release();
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
