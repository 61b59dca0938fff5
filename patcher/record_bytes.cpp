#include "record_bytes.h"

#include <stdio.h>
#include <string.h>

#include "record_walk.h"
#include "target_limits.h"

// The data of a record up to this size passes through buffers of the
// program's own memory; larger data through data blocks. Most records of a
// patch are small, and a block costs more to take and fill than its bytes.
static const int32_t small_data = work_buffer_size / 2;

// Reads size bytes of the patch file from offset from and tells whether the
// target holds them at the record's offset.
static bool target_holds_patch_bytes(file_info* patch, int32_t from, file_info* target,
                                     const data_header& record)
{
    if (record.size <= small_data) {
        unsigned char expected_read[small_data];
        unsigned char found_read[small_data];
        move_patch_to(patch, from);
        const unsigned char* expected = read_in_place(patch, expected_read, record.size);
        if (expected == nullptr)
            return false;
        seek_through_file(target, record.offset, SEEK_SET);
        const unsigned char* found = read_in_place(target, found_read, record.size);
        return found != nullptr && memcmp(expected, found, static_cast<size_t>(record.size)) == 0;
    }
    data_block* expected = get_block(patch->name, record.size);
    move_patch_to(patch, from);
    bool whole = read_block_from_file(patch, expected, record.size);
    data_block* found = get_block(target->name, record.size);
    seek_through_file(target, record.offset, SEEK_SET);
    bool equal = whole && read_block_from_file(target, found, record.size) &&
                 blocks_equal(expected, found, record.size);
    free_block(found);
    free_block(expected);
    return equal;
}

bool compare_data(file_info* patch, file_info* target, const data_header& record, int32_t data_at,
                  data_bytes bytes)
{
    return target_holds_patch_bytes(patch, data_bytes_at(record, data_at, bytes), target, record);
}

// Asked only where an interrupted run is finished: built for size.
__attribute__((cold)) bool holds_old_or_new(file_info* patch, file_info* target,
                                            const data_header& record, int32_t data_at,
                                            data_bytes* all)
{
    static const int32_t chunk = small_data / 2;
    unsigned char old_bytes[small_data];
    unsigned char new_read[chunk];
    unsigned char found_read[chunk];
    bool all_old = true;
    bool all_new = true;
    for (int32_t done = 0; done < record.size;) {
        int32_t count = record.size - done < chunk ? record.size - done : chunk;
        const unsigned char* old_data;
        const unsigned char* new_bytes;
        if (count == record.size) {
            // The old bytes and the new stand side by side: one read.
            move_patch_to(patch, old_data_at(record, data_at));
            old_data = read_in_place(patch, old_bytes, 2 * count);
            new_bytes = old_data + count;
        } else {
            // The old bytes are copied: the read of the new ones may move the
            // patch's window.
            move_patch_to(patch, old_data_at(record, data_at) + done);
            old_data = read_from_file(patch, old_bytes, count) ? old_bytes : nullptr;
            move_patch_to(patch, new_data_at(record, data_at) + done);
            new_bytes = old_data != nullptr ? read_in_place(patch, new_read, count) : nullptr;
        }
        if (old_data == nullptr || new_bytes == nullptr)
            return false;
        seek_through_file(target, record.offset + done, SEEK_SET);
        const unsigned char* found = read_in_place(target, found_read, count);
        if (found == nullptr)
            return false;
        // Mostly the range is the one or the other whole: two block compares
        // settle it, and a torn range is gone through byte by byte.
        size_t length = static_cast<size_t>(count);
        bool new_here = memcmp(found, new_bytes, length) == 0;
        bool old_here = memcmp(found, old_data, length) == 0;
        for (int32_t i = 0; i < count && !new_here && !old_here; ++i)
            if (found[i] != old_data[i] && found[i] != new_bytes[i])
                return false;
        all_old = all_old && old_here;
        all_new = all_new && new_here;
        done += count;
    }
    if (all != nullptr)
        *all = all_new ? data_bytes::new_bytes : all_old ? data_bytes::old_bytes : data_bytes::none;
    return true;
}

void write_patch_bytes(file_info* patch, int32_t from, file_info* target,
                       const data_header& record)
{
    if (record.size <= small_data) {
        unsigned char read[small_data];
        move_patch_to(patch, from);
        const unsigned char* bytes = read_in_place(patch, read, record.size);
        if (bytes == nullptr)
            file_error(patch, could_not_read);
        seek_through_file(target, record.offset, SEEK_SET);
        write_to_file(target, bytes, record.size);
        return;
    }
    data_block* block = get_block(patch->name, record.size);
    move_patch_to(patch, from);
    if (!read_block_from_file(patch, block, record.size))
        file_error(patch, could_not_read);
    seek_through_file(target, record.offset, SEEK_SET);
    write_block_to_file(target, block, record.size);
    free_block(block);
}

// A replace in place, the record that most patches are made of: its two
// blocks of bytes stand side by side in the patch and come in one read, and
// the file's range is read once and then written. False, with nothing done,
// where the patch does not hold both blocks whole; carry_data then goes the
// general way, which tells what that means. Inlined into its one caller,
// which spares DOS a call with six arguments for every record.
static inline __attribute__((always_inline)) bool
replace_in_place(file_info* patch, file_info* file, const data_header& record, int32_t data_at,
                 bool compares_old, bool* mismatch)
{
    unsigned char both_read[small_data];
    unsigned char found_read[small_data / 2];
    move_patch_to(patch, data_at);
    const unsigned char* both = read_in_place(patch, both_read, 2 * record.size);
    if (both == nullptr)
        return false;
    // The old block first, then the new.
    const unsigned char* expected = compares_old ? both : both + record.size;
    const unsigned char* written = compares_old ? both + record.size : both;
    seek_through_file(file, record.offset, SEEK_SET);
    const unsigned char* found = read_in_place(file, found_read, record.size);
    *mismatch = found == nullptr || memcmp(expected, found, static_cast<size_t>(record.size)) != 0;
    if (!*mismatch) {
        seek_through_file(file, record.offset, SEEK_SET);
        write_to_file(file, written, record.size);
    }
    return true;
}

bool carry_data(file_info* patch, file_info* finds, file_info* leaves, const data_header& record,
                int32_t data_at, const data_step& step)
{
    // A replace's two blocks stand side by side, whichever it compares.
    if (finds == leaves && step.swaps && record.size <= small_data / 2) {
        bool mismatch;
        if (replace_in_place(patch, finds, record, data_at, step.compares == data_bytes::old_bytes,
                             &mismatch))
            return mismatch;
    }
    if (step.compares != data_bytes::none &&
        !compare_data(patch, finds, record, data_at, step.compares))
        return true;
    if (step.writes != data_bytes::none)
        write_patch_bytes(patch, data_bytes_at(record, data_at, step.writes), leaves, record);
    if (step.cuts)
        truncate_file(leaves, record.offset);
    return false;
}
