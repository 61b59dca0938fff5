#include "patch_format.h"

#include <string.h>

// ---- What the records do ---------------------------------------------------

// A removal undoes the apply's step of the same record: it starts from the
// name that the apply leaves, compares what the apply writes and writes back
// what the apply compares. A copy or an added file goes whole.
const file_step file_steps[2][4] = {
    {
        {name_field::source, name_field::source, file_action::in_place, true},
        {name_field::source, name_field::destination, file_action::copy, true},
        {name_field::source, name_field::destination, file_action::rename, true},
        {name_field::none, name_field::destination, file_action::create, true},
    },
    {
        {name_field::source, name_field::source, file_action::in_place, true},
        {name_field::destination, name_field::none, file_action::remove, false},
        {name_field::destination, name_field::source, file_action::rename, true},
        {name_field::destination, name_field::none, file_action::remove, false},
    },
};

const data_step data_steps[2][3] = {
    {
        {data_bytes::old_bytes, data_bytes::new_bytes, false, true},
        {data_bytes::none, data_bytes::new_bytes, false, false},
        {data_bytes::old_bytes, data_bytes::none, true, false},
    },
    {
        {data_bytes::new_bytes, data_bytes::old_bytes, false, true},
        {data_bytes::new_bytes, data_bytes::none, true, false},
        {data_bytes::none, data_bytes::old_bytes, false, false},
    },
};

const char* name_in(const file_header& record, name_field field)
{
    return field == name_field::source        ? record.src_filename
           : field == name_field::destination ? record.dst_filename
                                              : nullptr;
}

// Asked once per file record: out of line, one copy for the DOS program.
__attribute__((cold, noinline)) bool has_source(const file_header& record)
{
    return file_step_of(walk_kind::apply, record.type).from == name_field::source ||
           record.src_filename[0] != '\0';
}

// ---- Records and their bytes ------------------------------------------------

static void set_tag(char tag[2], char first, char second)
{
    tag[0] = first;
    tag[1] = second;
}

void set_filename(char* field, const char* name)
{
    memset(field, 0, name_field_length);
    size_t length = strlen(name);
    memcpy(field, name, length < static_cast<size_t>(name_field_length) ? length
                                                                         : name_field_length);
}

void get_filename(const char* field, char name[name_field_length + 1])
{
    memcpy(name, field, name_field_length);
    name[name_field_length] = '\0';
}

patch_header build_patch_header(int32_t size)
{
    patch_header record;
    set_tag(record.tag, 'P', 'Z');
    record.version = '1';
    record.size = size;
    return record;
}

file_header build_file_header(const char* src, const char* dst, uint8_t type, int32_t size)
{
    file_header record;
    set_tag(record.tag, 'F', 'Z');
    record.version = '1';
    set_filename(record.src_filename, src != nullptr ? src : "");
    set_filename(record.dst_filename, dst != nullptr ? dst : "");
    record.type = type;
    record.size = size;
    return record;
}

data_header build_data_header(int32_t offset, int32_t size, uint16_t type)
{
    data_header record;
    set_tag(record.tag, 'D', 'Z');
    record.version = '1';
    record.offset = offset;
    record.size = size;
    record.type = type;
    return record;
}

static void put_u16(unsigned char* at, uint16_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8);
}

static void put_i32(unsigned char* at, int32_t value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
}

void encode_patch_header(patch_header record, unsigned char bytes[patch_header_length])
{
    memset(bytes, 0, patch_header_length);
    memcpy(bytes, record.tag, 2);
    bytes[2] = static_cast<unsigned char>(record.version);
    put_i32(bytes + 4, record.size);
}

void encode_file_header(file_header record, unsigned char bytes[file_header_length])
{
    memcpy(bytes, record.tag, 2);
    bytes[2] = static_cast<unsigned char>(record.version);
    memcpy(bytes + 3, record.src_filename, name_field_length);
    memcpy(bytes + 67, record.dst_filename, name_field_length);
    bytes[131] = record.type;
    put_i32(bytes + 132, record.size);
}

void encode_data_header(data_header record, unsigned char bytes[data_header_length])
{
    memset(bytes, 0, data_header_length);
    memcpy(bytes, record.tag, 2);
    bytes[2] = static_cast<unsigned char>(record.version);
    put_i32(bytes + 4, record.offset);
    put_i32(bytes + 8, record.size);
    put_u16(bytes + 12, record.type);
}

patch_header decode_patch_header(const unsigned char bytes[patch_header_length])
{
    patch_header record;
    memcpy(record.tag, bytes, 2);
    record.version = static_cast<char>(bytes[2]);
    record.size = get_i32(bytes + 4);
    return record;
}

file_header decode_file_header(const unsigned char bytes[file_header_length])
{
    file_header record;
    memcpy(record.tag, bytes, 2);
    record.version = static_cast<char>(bytes[2]);
    memcpy(record.src_filename, bytes + 3, name_field_length);
    memcpy(record.dst_filename, bytes + 67, name_field_length);
    record.type = bytes[131];
    record.size = get_i32(bytes + 132);
    return record;
}

data_header decode_data_header(const unsigned char bytes[data_header_length])
{
    data_header record;
    // Once per data record of every walk: two bytes need no call of memcpy,
    // which the DOS program keeps out of line.
    record.tag[0] = static_cast<char>(bytes[0]);
    record.tag[1] = static_cast<char>(bytes[1]);
    record.version = static_cast<char>(bytes[2]);
    record.offset = get_i32(bytes + 4);
    record.size = get_i32(bytes + 8);
    record.type = get_u16(bytes + 12);
    return record;
}

int32_t data_bytes_at(const data_header& record, int32_t data_at, data_bytes bytes)
{
    return bytes == data_bytes::new_bytes ? new_data_at(record, data_at)
                                          : old_data_at(record, data_at);
}
