// The patch file: its three records, what each does, how they are built and
// read, the one walk over them, and the helpers of the walks that compare
// and write a record's bytes. The checks of a patch are in patch_checks.h,
// the rules of its names in file_names.h.
#ifndef PATCH_FORMAT_H
#define PATCH_FORMAT_H

#include <stdint.h>

#include "file_access.h"
#include "file_names.h"
#include "target_limits.h"

// Lengths of the records as they stand in a patch file.
static const int32_t patch_header_length = 8;
static const int32_t file_header_length = 136;
static const int32_t data_header_length = 16;

// File record types.
static const uint8_t file_inplace = 0;
static const uint8_t file_copy = 1;
static const uint8_t file_rename = 2;
static const uint8_t file_add = 3;

// Data record types.
static const uint16_t data_replace = 0;
static const uint16_t data_append = 1;
static const uint16_t data_truncate = 2;

// What each record type does in each walk, written once here and asked by
// the engines, the state checks, the preflights and the model of an
// interrupted run, which all follow the same steps.

// The two walks over a patch: carrying it out, and taking it off.
enum class walk_kind { apply, removal };

// A name field of a file record, or no file at all.
enum class name_field : uint8_t { none, source, destination };

// What a step does to the files it names: it patches `from` in place, makes
// `to` anew (a copy of `from`, or an empty file), gives `from` the name `to`,
// or deletes `from`.
enum class file_action : uint8_t { in_place, copy, create, rename, remove };

struct file_step {
    name_field from; // the file whose bytes the step starts from
    name_field to;   // the file it leaves them under; none when it deletes `from`
    file_action action;
    bool carries_data; // false: the file is deleted whole, its data records passed over
};

// The bytes that a data record holds: a replace record old and new ones, an
// append record new ones, a truncate record the old tail that it cuts off.
enum class data_bytes : uint8_t { none, old_bytes, new_bytes };

struct data_step {
    data_bytes compares; // what the record's range must hold first; else nothing changes
    data_bytes writes;   // what the record then leaves there
    bool cuts;           // the file then ends at the record's offset
    bool swaps;          // it compares one of its blocks and writes the other (a replace)
};

// For the types that validate_patch accepts only: [walk][type].
extern const file_step file_steps[2][4];
extern const data_step data_steps[2][3];

inline const file_step& file_step_of(walk_kind walk, uint8_t type)
{
    return file_steps[walk == walk_kind::removal][type];
}

inline const data_step& data_step_of(walk_kind walk, uint16_t type)
{
    return data_steps[walk == walk_kind::removal][type];
}

struct patch_header {
    char tag[2];
    char version;
    int32_t size; // length of the whole patch file
};

struct file_header {
    char tag[2];
    char version;
    char src_filename[name_field_length]; // NUL-padded; no NUL when full
    char dst_filename[name_field_length];
    uint8_t type;
    int32_t size; // the source's length before the patch
};

struct data_header {
    char tag[2];
    char version;
    int32_t offset;
    int32_t size;
    uint16_t type;
};

// The builders fix how a writer fills each record; reserved bytes are 0.
patch_header build_patch_header(int32_t size);
// src and dst may be null or empty: the field is then 64 NUL bytes.
file_header build_file_header(const char* src, const char* dst, uint8_t type, int32_t size);
data_header build_data_header(int32_t offset, int32_t size, uint16_t type);
// Zero-fills the field and copies at most its first 64 bytes of name.
void set_filename(char* field, const char* name);
// The name a field holds, NUL-terminated: the bytes before the first NUL,
// or all 64 of them.
void get_filename(const char* field, char name[name_field_length + 1]);

// The records as bytes, little-endian, whatever the host.
void encode_patch_header(patch_header record, unsigned char bytes[patch_header_length]);
void encode_file_header(file_header record, unsigned char bytes[file_header_length]);
void encode_data_header(data_header record, unsigned char bytes[data_header_length]);
patch_header decode_patch_header(const unsigned char bytes[patch_header_length]);
file_header decode_file_header(const unsigned char bytes[file_header_length]);
data_header decode_data_header(const unsigned char bytes[data_header_length]);

// The name field of the record that field names, or null for none.
const char* name_in(const file_header& record, name_field field);

// The type of the last file record before the first has been read.
static const uint8_t no_file_yet = 0xFF;

// One record read from the patch file.
enum class record_kind { end, file, data };
struct patch_record {
    record_kind kind;
    int32_t at; // offset of the record in the patch file
    file_header file; // the last file record read (type no_file_yet before the first)
    data_header data;
};

// Where a data record's bytes stand in the patch file, from data_at, the
// first byte behind its header: a replace record holds size old bytes and
// then size new bytes, an append record size new bytes, a truncate record
// the size old bytes that the cut removes.
// These and the two below run for every record of every walk: inline, they
// spare the DOS program a call each time.
inline int32_t old_data_at(const data_header&, int32_t data_at)
{
    return data_at;
}
inline int32_t new_data_at(const data_header& record, int32_t data_at)
{
    return record.type == data_replace ? data_at + record.size : data_at;
}
// The one of the two that bytes names (not none).
int32_t data_bytes_at(const data_header& record, int32_t data_at, data_bytes bytes);
// The offset of the record behind this one, beyond it: read_record has
// checked that the record lies inside the patch file.
inline int32_t next_record_at(const patch_record& record)
{
    if (record.kind == record_kind::file)
        return record.at + file_header_length;
    // A replace record holds two blocks of size bytes, the others one.
    int32_t data_at = record.at + data_header_length;
    return new_data_at(record.data, data_at) + record.data.size;
}
// Puts the patch file at offset at from its start. It seeks only when the
// file stands elsewhere: on DOS even a seek inside the stream's buffer takes
// longer than asking for the position.
inline void move_patch_to(file_info* patch, int32_t at)
{
    if (file_position(patch) != at)
        seek_through_file(patch, at, SEEK_SET);
}

// Ends the run with status 1: the patch breaks a rule of a well-formed
// patch at the record at offset at (validate_patch and read_record).
[[noreturn]] void malformed(const file_info* patch, int32_t at, const char* reason);
static const char past_the_end[] = "record runs past the end of the file";
// Whether bytes start with the tag of a record.
inline bool has_tag(const unsigned char* bytes, char first, char second)
{
    return bytes[0] == static_cast<unsigned char>(first) &&
           bytes[1] == static_cast<unsigned char>(second);
}

// Reads the record at offset at of the patch file and checks it by the rules
// of a well-formed patch (check_file_record and check_data_record in
// patch_checks.h), record->file being the file record that a data record belongs to. Where fewer than two
// bytes of the patch's verified length are left (a single stray byte
// ignored) the kind is end, whatever the file holds beyond. A record that
// breaks a rule, an unknown tag and a record cut short by the end of the
// file end the program with status 1. With check, the header's bytes go
// into that running CRC-32. With a folder dir, a file record is also checked
// for where its names lead there (check_file_reach in patch_checks.h).
void read_record(file_info* patch, int32_t at, patch_record* record, uint32_t* check = nullptr,
                 const char* dir = nullptr);

// The running CRC-32 of zip and PNG (start from crc_start, finish with
// crc_finish).
static const uint32_t crc_start = 0xFFFFFFFFu;
uint32_t crc_update(uint32_t crc, const unsigned char* bytes, int32_t count);
inline uint32_t crc_finish(uint32_t crc)
{
    return crc ^ 0xFFFFFFFFu;
}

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

// The path buffer of a walk, zero-filled when the walk starts, and the
// directory that every name taken from the patch is joined to.
struct walk_paths {
    const char* dir;
    char path[work_buffer_size];

    explicit walk_paths(const char* directory);
    // Looks up dir/<the name that the field holds> with stat_file.
    file_info* look_up(const char* field);
};

// What an engine's walk met besides what it carried out, each also said in
// its progress lines: data records whose bytes did not match (nothing
// written), file steps left out with their data records (a source of
// another size, a destination already there) and files not found (a
// removal's). The patch tool's output says it all; makepatch's proof asks
// these figures.
struct walk_report {
    int32_t mismatches;
    int32_t skipped;
    int32_t missing;

    bool clean() const
    {
        return mismatches == 0 && skipped == 0 && missing == 0;
    }
    void add(const walk_report& other)
    {
        mismatches += other.mismatches;
        skipped += other.skipped;
        missing += other.missing;
    }
};

// The end of an engine's step: the file it wrote (or null) and, when the step
// made, renamed or deleted a file, the folder reach the disk before the next
// step begins, so that a power cut can undo only the step in hand.
void commit_step(const char* dir, file_info* written, bool names_changed);

// Reads the record's size bytes from the patch file at from and writes them
// to the target at the record's offset. Bytes that cannot all be read end the
// program with "Could not read from file" on the patch: nothing unread is
// ever written.
void write_patch_bytes(file_info* patch, int32_t from, file_info* target,
                       const data_header& record);
// Ends a run that refuses, with status 1, nothing changed by it: prints the
// reason (a printf format and its values) on standard output first. A null
// format: the check that refused has printed its reason.
[[noreturn]] void refuse_run(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The exit status of a run that a request to stop ended between two records.
static const int interrupted_status = 2;
// Prints that the upgrade was interrupted and that running the program again
// finishes it, and ends the program. The engines call it between two records
// once interrupt_requested() (interrupt.h), after releasing their files.
[[noreturn]] void end_interrupted_run();
// The progress line of a data record: " -> <word> <size> bytes at offset <offset>".
void print_data_line(const char* word, const data_header& record);

// True when the target holds the record's old or new bytes (not none) at its
// offset; data_at is where the record's data starts in the patch file. Bytes
// that cannot all be read do not count as equal.
bool compare_data(file_info* patch, file_info* target, const data_header& record, int32_t data_at,
                  data_bytes bytes);
// Carries a data record out as step says: compares in finds, then writes or
// cuts leaves (finds itself, or the file made from it). True when the bytes
// compared did not match, in which case nothing was changed.
bool carry_data(file_info* patch, file_info* finds, file_info* leaves, const data_header& record,
                int32_t data_at, const data_step& step);
// True when each byte of a replace record's range in the target is the old
// or the new byte there: the record may have been written in part. With
// all, whether the range holds the new bytes throughout, or the old ones,
// or neither (none).
bool holds_old_or_new(file_info* patch, file_info* target, const data_header& record, int32_t data_at,
                      data_bytes* all = nullptr);

#endif
