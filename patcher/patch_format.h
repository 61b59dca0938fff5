// The patch file's records: their fields and types, what each type does in
// each walk (the step table), how they are built, and their bytes. The walk
// over them is in record_walk.h, their checks in patch_checks.h, the rules
// of their names in file_names.h.
#ifndef PATCH_FORMAT_H
#define PATCH_FORMAT_H

#include <stdint.h>

#include "file_access.h"
#include "file_names.h"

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

// The word of a walk in the run's lines and in the intent file.
inline const char* walk_word(walk_kind walk)
{
    return walk == walk_kind::apply ? "apply" : "remove";
}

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

// Whether a walk passes over the data records of a step, as both engines,
// the preflight and the check of a finishing run decide it: where the step
// deletes its file, or where the walk finds its files otherwise than the
// record expects (found false: an apply's source has another length, or a
// removal's file is missing; name_free false: an apply's new name is taken).
inline bool data_passed_over(const file_step& step, bool found, bool name_free)
{
    return !step.carries_data || !found || !name_free;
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

// Whether the record has a source whose length it holds: the file that an
// apply's step starts from, or the one that an added file's record may name.
bool has_source(const file_header& record);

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
// These and next_record_at run for every record of every walk: inline, they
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

// Whether bytes start with the tag of a record.
inline bool has_tag(const unsigned char* bytes, char first, char second)
{
    return bytes[0] == static_cast<unsigned char>(first) &&
           bytes[1] == static_cast<unsigned char>(second);
}

// Little-endian fields of a record's bytes: inline, since read_record
// decodes a data record's fields itself on its short way.
inline uint16_t get_u16(const unsigned char* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Written out byte by byte, so that the compiler reads the four bytes at once
// on a little-endian target: the record walks decode two of these per record.
inline int32_t get_i32(const unsigned char* at)
{
    uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                    static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(bits);
}

#endif
