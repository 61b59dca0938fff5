// The one walk over a patch file's records: each record read and checked
// where it stands, then handed to the walk's handler.
#ifndef RECORD_WALK_H
#define RECORD_WALK_H

#include <stdint.h>

#include "check_sum.h"
#include "file_access.h"
#include "patch_format.h"

// Puts the patch file at offset at from its start. It seeks only when the
// file stands elsewhere: on DOS even a seek inside the stream's buffer takes
// longer than asking for the position.
inline void move_patch_to(file_info* patch, int32_t at)
{
    if (file_position(patch) != at)
        seek_through_file(patch, at, SEEK_SET);
}

// Reads the record at offset at of the patch file and checks it by the rules
// of a well-formed patch (check_file_record and check_data_record in
// record_rules.h), record->file being the file record that a data record belongs to. Where fewer than two
// bytes of the patch's verified length are left (a single stray byte
// ignored) the kind is end, whatever the file holds beyond. A record that
// breaks a rule, an unknown tag and a record cut short by the end of the
// file end the program with status 1. With check, the header's bytes go
// into that running CRC-32. With a folder dir, a file record is also checked
// for where its names lead there (check_file_reach in record_rules.h).
void read_record(file_info* patch, int32_t at, patch_record* record, uint32_t* check = nullptr,
                 const char* dir = nullptr);

// The one walk over a patch file, from the first record behind the header to
// the end. Every record is checked as it is read (read_record), with a
// folder dir also where its names lead there, before the handler sees it: a patch changed since the survey cannot take a walk
// outside the folder or into a loop. The handler's on_file(file_header, int32_t at) and
// on_data(const data_header&, int32_t data_at) return false to end the walk; at is
// the offset of the file record, data_at that of a data record's first data
// byte. The walk owns the position in the patch file: a handler reads the
// record's data wherever it likes (compare_old_data and the others read at
// explicit offsets), and once it returns true the walk reads the next record
// where the lengths of this one put it, always further on.
template <class Handler>
void walk_records_from(file_info* patch, const char* dir, int32_t from, Handler& handler,
                       uint32_t* check = nullptr)
{
    patch_record record;
    record.file.type = no_file_yet;
    for (int32_t at = from;; at = next_record_at(record)) {
        read_record(patch, at, &record, check, dir);
        if (record.kind == record_kind::end)
            return;
        bool go_on = record.kind == record_kind::file
                         ? handler.on_file(record.file, record.at)
                         : handler.on_data(record.data, record.at + data_header_length);
        if (!go_on)
            return;
    }
}

template <class Handler>
void walk_records(file_info* patch, const char* dir, Handler& handler, uint32_t* check = nullptr)
{
    walk_records_from(patch, dir, patch_header_length, handler, check);
}

// A resumed walk: from the file record at resume_at, the step that a
// finishing run does over (interrupted_walk.h), or the whole walk for 0.
template <class Handler>
void resume_walk(file_info* patch, const char* dir, int32_t resume_at, Handler& handler)
{
    walk_records_from(patch, dir, resume_at > 0 ? resume_at : patch_header_length, handler);
}

// Two handlers in one walk, where their verdicts allow: each record goes to
// the first and then, while it still takes records, to the second. While the
// first is asked, the walk lasts as long as it takes records, so that its
// verdict is never cut short by the second's; a first that is not asked
// (first_on false) leaves the walk to the second. One walk of both kinds
// keeps the DOS program to one copy of the loop.
template <class First, class Second>
struct shared_walk {
    First& first;
    Second& second;
    bool first_on;
    bool second_on;

    bool on_file(file_header record, int32_t at)
    {
        if (first_on && !first.on_file(record, at))
            return false;
        if (second_on)
            second_on = second.on_file(record, at);
        return first_on || second_on;
    }

    bool on_data(const data_header& record, int32_t data_at)
    {
        if (first_on && !first.on_data(record, data_at))
            return false;
        if (second_on)
            second_on = second.on_data(record, data_at);
        return first_on || second_on;
    }
};

// The shared walk from the record at from (a resumed walk's step, or the
// first record behind the header).
template <class First, class Second>
void walk_both(file_info* patch, const char* dir, int32_t from, First& first, bool first_on,
               Second& second, bool second_on, uint32_t* check = nullptr)
{
    shared_walk<First, Second> both = {first, second, first_on, second_on};
    walk_records_from(patch, dir, from, both, check);
}

#endif
