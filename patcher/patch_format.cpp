#include "patch_format.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "decimal_text.h"
#include "output_line.h"
#include "patch_checks.h"
#include "progress_line.h"
#include "target_limits.h"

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

static uint16_t get_u16(const unsigned char* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Written out byte by byte, so that the compiler reads the four bytes at once
// on a little-endian target: the record walks decode two of these per record.
static int32_t get_i32(const unsigned char* at)
{
    uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                    static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(bits);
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

// ---- The walk ---------------------------------------------------------------

int32_t data_bytes_at(const data_header& record, int32_t data_at, data_bytes bytes)
{
    return bytes == data_bytes::new_bytes ? new_data_at(record, data_at)
                                          : old_data_at(record, data_at);
}

void malformed(const file_info* patch, int32_t at, const char* reason)
{
    refuse_run("Malformed patchfile %s at offset %ld: %s\n", patch->name, static_cast<long>(at),
           reason);
}


// A byte at a time through a table that the compiler computes: DOS runs the
// loop over every header of a patch at a few thousand instructions a
// millisecond.
namespace {
struct crc_table {
    uint32_t entries[256];

    constexpr crc_table() : entries()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            entries[i] = crc;
        }
    }
};
constexpr crc_table crc_entries;
} // namespace

// Out of line: a copy in each walk that computes a check would cost the DOS
// program more room than the call costs it time.
__attribute__((noinline)) uint32_t crc_update(uint32_t crc, const unsigned char* bytes,
                                              int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        crc = crc_entries.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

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

// ---- Comparisons ------------------------------------------------------------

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

// ---- Shared by the walks that look up and change game files -----------------

walk_paths::walk_paths(const char* directory) : dir(directory)
{
    memset(path, 0, sizeof path);
}

file_info* walk_paths::look_up(const char* field)
{
    char name[name_field_length + 1];
    get_filename(field, name);
    concat_path(path, dir, name);
    return stat_file(path);
}

void commit_step(const char* dir, file_info* written, bool names_changed)
{
    if (written != nullptr && written->stream != nullptr)
        commit_file(written);
    if (names_changed)
        commit_folder(dir);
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

void refuse_run(const char* format, ...)
{
    erase_progress_line();
    if (format != nullptr) {
        va_list values;
        va_start(values, format);
        vprint_output(format, values);
        va_end(values);
    }
    exit(1);
}

void end_interrupted_run()
{
    print_output("The upgrade was interrupted. Run patcher again to finish it.\n");
    exit(interrupted_status);
}

namespace {
// The line of the last data record as far as its offset: most records of a
// patch share their word and size, and then only the offset is written
// anew (on DOS the rest took as long as the record's own reads and writes).
struct data_line {
    static const size_t longest_word = 32;
    static constexpr char middle[] = " bytes at offset ";
    char text[4 + longest_word + 1 + 2 * decimal_text_length + sizeof middle];
    const char* word; // the word the head was made for, or null
    int32_t size;
    size_t head;    // the length of " -> <word> <size> bytes at offset "
    int32_t offset; // the offset whose digits follow the head, or -1
    size_t end;     // where they end
};
data_line last_line = {{}, nullptr, 0, 0, -1, 0};
} // namespace

void print_data_line(const char* word, const data_header& record)
{
    // " -> %s %ld bytes at offset %ld\n", put together here: a run prints one
    // for every record, and printf's parsing of its format would cost more
    // than the record's walks. The words are the engines' own and short.
    data_line& line = last_line;
    if (word != line.word || record.size != line.size) {
        if (strlen(word) > data_line::longest_word) {
            print_output(" -> %s %ld bytes at offset %ld\n", word, static_cast<long>(record.size),
                         static_cast<long>(record.offset));
            return;
        }
        memcpy(line.text, " -> ", 4);
        char* at = line.text + 4;
        for (const char* c = word; *c != '\0'; ++c)
            *at++ = *c;
        *at++ = ' ';
        at = put_decimal(at, record.size);
        memcpy(at, data_line::middle, sizeof data_line::middle - 1);
        line.head = static_cast<size_t>(at - line.text) + sizeof data_line::middle - 1;
        line.word = word;
        line.size = record.size;
        line.offset = -1;
    }
    // Most records of a patch follow each other closely: the offset before
    // becomes this one by a small sum in place.
    char* at = line.text + line.end;
    if (line.offset < 0 || record.offset < line.offset ||
        !add_to_decimal(line.text + line.head, at,
                        static_cast<uint32_t>(record.offset - line.offset)))
        at = put_decimal(line.text + line.head, record.offset);
    line.offset = record.offset;
    line.end = static_cast<size_t>(at - line.text);
    *at++ = '\n';
    put_output_line(line.text, static_cast<size_t>(at - line.text));
}
