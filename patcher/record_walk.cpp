#include "record_walk.h"

#include <stdio.h>
#include <string.h>

#include "check_sum.h"
#include "record_rules.h"
#include "run_end.h"
#include "target_limits.h"

// Whether a data record keeps every rule that check_data_record asks, with
// left bytes of the patch from the record on: the test that every data
// record of every walk passes, in as few comparisons as the DOS program can
// make (each unsigned comparison stands for two signed ones).
static inline bool data_record_fits(const data_header& record, int32_t left, uint8_t file_type)
{
    uint32_t size = static_cast<uint32_t>(record.size);
    int32_t room = left - data_header_length;
    // Under an added file appends alone; before the first file record none.
    bool type_fits = file_type == file_add ? record.type == data_append
                                           : file_type != no_file_yet && record.type <= data_truncate;
    // A size of 1 to max_transfer, so that the sums below stay within 32 bits.
    if (!type_fits || size - 1 >= max_transfer)
        return false;
    uint32_t data = record.type == data_replace ? size + size : size;
    return static_cast<uint32_t>(record.offset) <= static_cast<uint32_t>(INT32_MAX - record.size) &&
           room >= 0 && data <= static_cast<uint32_t>(room);
}

// The rest of read_record: a file record, a record near the end of the
// verified length, a data record's header that the first read did not bring
// whole (first holds the bytes it brought, or is null), and every refusal.
// Once per file record: built small.
__attribute__((cold, noinline)) static void
read_other_record(file_info* patch, int32_t at, int32_t left, patch_record* record,
                  uint32_t* check, const char* dir, const unsigned char* first)
{
    unsigned char read[file_header_length];
    int32_t held = data_header_length;
    if (first != nullptr) {
        memcpy(read, first, data_header_length);
    } else {
        seek_through_file(patch, at, SEEK_SET);
        // The verified length holds the tag: a file cut shorter since is
        // malformed now.
        if (!read_from_file(patch, read, 2))
            malformed(patch, at, past_the_end);
        held = 2;
    }
    // The rest of the header follows the bytes already read, and both kinds
    // are measured against left: bytes that the first read brought from
    // beyond the verified length are never taken for a record's.
    if (has_tag(read, 'F', 'Z')) {
        if (left < file_header_length ||
            !read_from_file(patch, read + held, file_header_length - held))
            malformed(patch, at, past_the_end);
        record->kind = record_kind::file;
        record->file = decode_file_header(read);
        check_file_record(patch, at, record->file);
        if (dir != nullptr)
            check_file_reach(patch, dir, at, record->file);
        if (check != nullptr)
            *check = crc_update(*check, read, file_header_length);
    } else if (has_tag(read, 'D', 'Z')) {
        if (held < data_header_length &&
            (left < data_header_length ||
             !read_from_file(patch, read + held, data_header_length - held)))
            malformed(patch, at, past_the_end);
        record->kind = record_kind::data;
        record->data = decode_data_header(read);
        check_data_record(patch, at, record->data, record->file.type);
        if (check != nullptr)
            *check = crc_update(*check, read, data_header_length);
    } else {
        refuse_run("Unrecognized header information reading patchfile %s\n", patch->name);
    }
}

// Out of line: every walk calls it, and a copy in each would cost the DOS
// program its room.
__attribute__((noinline)) void read_record(file_info* patch, int32_t at, patch_record* record,
                                           uint32_t* check, const char* dir)
{
    record->at = at;
    // The walk ends where the verified length does: bytes that another
    // program adds behind it are never read.
    int32_t left = recorded_size(patch) - at;
    if (left < 2) {
        record->kind = record_kind::end;
        return;
    }
    move_patch_to(patch, at);
    // Most records are data records: their whole header comes in one read,
    // and they take the short way here.
    unsigned char read[data_header_length];
    const unsigned char* bytes = read_in_place(patch, read, data_header_length);
    if (bytes == nullptr || !has_tag(bytes, 'D', 'Z') || left < data_header_length) {
        read_other_record(patch, at, left, record, check, dir, bytes);
        return;
    }
    record->kind = record_kind::data;
    // Field by field, without the copy of a whole record that an assignment
    // makes: once per record of every walk.
    data_header& data = record->data;
    data.tag[0] = 'D';
    data.tag[1] = 'Z';
    data.version = static_cast<char>(bytes[2]);
    data.offset = get_i32(bytes + 4);
    data.size = get_i32(bytes + 8);
    data.type = get_u16(bytes + 12);
    if (!data_record_fits(data, left, record->file.type))
        check_data_record(patch, at, data, record->file.type);
    if (check != nullptr)
        *check = crc_update(*check, bytes, data_header_length);
}
