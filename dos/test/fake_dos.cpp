/*
 * An in-memory DOS that lets the runtime's disk and stream code run in host tests. The services in
 * namespace dos work on maps in namespace fake: a handle leads to a name and a position, and the
 * name leads to the content in files. Tests call reset first, then set up files, geometry or
 * failures, run the runtime and look at the same globals. The file services return 0 or a DOS
 * error code and leave their outputs alone on failure.
 */
#include "fake_dos.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "disk.h"
#include "dos_calls.h"
#include "rt.h"

namespace fake {

std::map<std::string, std::string> files;
std::vector<std::string> directory_names;
std::string last_pattern;
call_counts calls;
// A code other than 0 makes the next permitted write fail with it, once; write_file then clears
// it.
int fail_next_write;
// Bytes that the disk still takes, over all files together. Writes use it up, and deleting a file
// gives nothing back.
size_t write_room;
disk_geometry disk;
std::vector<commit_record> commits;
int fail_next_commit;

namespace {

// Holds the name, not the content: two handles on one file see each other's writes but keep
// separate positions.
struct open_handle {
    std::string name;
    int32_t position = 0;
    bool can_read = false, can_write = false;
};

std::map<uint16_t, open_handle> handles;
// The bytes of the far blocks by segment number. The number is only a key, so blocks with
// neighbouring numbers do not overlap.
std::map<uint16_t, std::vector<unsigned char>> segments;
uint16_t next_segment;
dos_stream std_in, std_out, std_err;
unsigned char in_buffer[rt::stream_buffer_size];
unsigned char out_buffer[rt::stream_buffer_size];
unsigned char err_buffer[rt::stream_buffer_size];
unsigned char arena[49152];

// The lowest free number from 5 up, as DOS gives 0 to 4 to its standard devices. A closed handle's
// number is used again.
uint16_t new_handle()
{
    uint16_t h = 5;
    while (handles.count(h))
        ++h;
    return h;
}

// Near references carry a host pointer; other segments are fake blocks.
unsigned char* address(rt::mem_ref at)
{
    if (at.segment == rt::near_segment)
        return reinterpret_cast<unsigned char*>(at.offset);
    // Throws for a segment that was not allocated or is already released. The offset is not
    // checked against the block's size.
    return segments.at(at.segment).data() + at.offset;
}

}

// Returns the fake and the runtime's streams, heap and error number to a known start, so that no
// test sees what another left. Call it before setting up files or failures, since it wipes them.
void reset()
{
    files.clear();
    directory_names.clear();
    last_pattern.clear();
    calls = call_counts();
    fail_next_write = 0;
    // No limit on writes until a test sets a smaller room.
    write_room = SIZE_MAX;
    disk = disk_geometry();
    commits.clear();
    fail_next_commit = 0;
    handles.clear();
    segments.clear();
    next_segment = 0x2000;
    // The standard streams are ordinary entries in files under names in angle brackets, so the
    // read and write services need no special case for them.
    handles[0] = open_handle{"<stdin>", 0, true, false};
    handles[1] = open_handle{"<stdout>", 0, false, true};
    handles[2] = open_handle{"<stderr>", 0, false, true};
    files["<stdin>"] = "";
    files["<stdout>"] = "";
    files["<stderr>"] = "";
    rt::heap_init(arena, sizeof arena);
    rt::forget_streams();
    rt::init_stream(&std_in, 0, rt::can_read | rt::text_mode, in_buffer, sizeof in_buffer);
    rt::init_stream(&std_out, 1, rt::can_write | rt::text_mode, out_buffer, sizeof out_buffer);
    rt::init_stream(&std_err, 2, rt::can_write | rt::text_mode | rt::unbuffered, err_buffer,
                    sizeof err_buffer);
    rt_stdin = &std_in;
    rt_stdout = &std_out;
    rt_stderr = &std_err;
    rt_errno = 0;
}

// Holds only what has reached write_file; bytes still in the stream's buffer are missing until a
// flush.
std::string stdout_text() { return files["<stdout>"]; }
void set_stdin(const std::string& text) { files["<stdin>"] = text; }

}

namespace dos {

using fake::calls;
using fake::files;

// An access that is neither access_read nor access_write allows both directions. The content is
// left as it is, and a missing file is not created.
int open_file(const char* path, uint8_t access, uint16_t* handle)
{
    ++calls.open;
    if (!files.count(path))
        return 2;
    *handle = fake::new_handle();
    fake::handles[*handle] = fake::open_handle{path, 0, access != access_write,
                                               access != access_read};
    return 0;
}

int create_file(const char* path, uint16_t* handle)
{
    ++calls.create;
    // A path with a bar in it gives tests a create that fails.
    if (strchr(path, '|') != nullptr)
        return 3;
    // An existing file is emptied, a new one starts empty.
    files[path] = "";
    *handle = fake::new_handle();
    fake::handles[*handle] = fake::open_handle{path, 0, true, true};
    return 0;
}

int close_file(uint16_t handle)
{
    ++calls.close;
    return fake::handles.erase(handle) ? 0 : 6;
}

int read_file(uint16_t handle, rt::mem_ref to, uint16_t count, uint16_t* done)
{
    ++calls.read;
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    if (!h->second.can_read)
        return 5;
    const std::string& content = files[h->second.name];
    size_t at = static_cast<size_t>(h->second.position);
    // Reading at or past the end is a success with 0 bytes, which is how the caller learns of the
    // end. With 10 bytes, position 8 and a count of 512, n is 2.
    size_t n = at >= content.size() ? 0 : std::min<size_t>(count, content.size() - at);
    memcpy(fake::address(to), content.data() + at, n);
    h->second.position += static_cast<int32_t>(n);
    *done = static_cast<uint16_t>(n);
    return 0;
}

int write_file(uint16_t handle, rt::mem_ref from, uint16_t count, uint16_t* done)
{
    ++calls.write;
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    if (!h->second.can_write)
        return 5;
    // The failure comes before any change, so content, position and write_room stay as they were.
    if (fake::fail_next_write != 0) {
        int code = fake::fail_next_write;
        fake::fail_next_write = 0;
        return code;
    }
    // A full disk is a short write, not an error: with room for 3, a write of 5 returns 0 and
    // reports 3 done. The caller has to compare the counts.
    size_t n = std::min<size_t>(count, fake::write_room);
    fake::write_room -= n;
    std::string& content = files[h->second.name];
    size_t at = static_cast<size_t>(h->second.position);
    // After a seek past the end, the gap up to the position is filled with NULs.
    if (content.size() < at + n)
        content.resize(at + n, '\0');
    memcpy(&content[at], fake::address(from), n);
    h->second.position += static_cast<int32_t>(n);
    *done = static_cast<uint16_t>(n);
    return 0;
}

int seek_file(uint16_t handle, int32_t offset, uint8_t origin, int32_t* position)
{
    ++calls.seek;
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    // Origin 0 counts from the start, 1 from the position, any other from the end: offset -3 from
    // the end of 10 bytes gives 7. The sum is made in 64 bits so that it cannot overflow.
    int64_t base = origin == 0 ? 0 : origin == 1 ? h->second.position
                                                 : static_cast<int64_t>(files[h->second.name].size());
    int64_t target = base + offset;
    // A target before the start is refused and the position stays; one past the end is allowed and
    // does not lengthen the file.
    if (target < 0)
        return 25;
    h->second.position = static_cast<int32_t>(target);
    *position = h->second.position;
    return 0;
}

int delete_file(const char* path) { return files.erase(path) ? 0 : 2; }

int rename_file(const char* from, const char* to)
{
    if (!files.count(from))
        return 2;
    // An existing target is never overwritten.
    if (files.count(to))
        return 5;
    files[to] = files[from];
    files.erase(from);
    return 0;
}

namespace {

void fill_record(find_data* record, const std::string& name, size_t index)
{
    memset(record, 0, sizeof *record);
    // The search keeps its place in the record itself, as an index into directory_names for
    // find_next. It is one byte, so a listing can have at most 256 names.
    record->reserved[0] = static_cast<uint8_t>(index);
    // The record was zeroed, so copying one byte less than the field leaves a terminator even when
    // the name is cut.
    strncpy(record->name, name.c_str(), sizeof record->name - 1);
    auto f = files.find(name);
    record->size = f == files.end() ? 0 : static_cast<uint32_t>(f->second.size());
    // A listed name without an entry in files passes for a directory, so tests make one by adding
    // it to directory_names alone.
    if (f == files.end())
        record->attributes = attribute_directory;
}

}

// A pattern with "*" lists directory_names; any other names one file.
int find_first(const char* pattern, uint8_t, find_data* record)
{
    fake::last_pattern = pattern;
    if (strchr(pattern, '*') == nullptr) {
        if (!files.count(pattern))
            return 2;
        fill_record(record, pattern, 0);
        return 0;
    }
    if (fake::directory_names.empty())
        return 18;
    fill_record(record, fake::directory_names[0], 0);
    return 0;
}

int find_next(find_data* record)
{
    // Needs the record as the previous call left it, because the next index comes from there.
    size_t next = static_cast<size_t>(record->reserved[0]) + 1;
    if (next >= fake::directory_names.size())
        return 18;
    fill_record(record, fake::directory_names[next], next);
    return 0;
}

int allocate(uint16_t paragraphs, uint16_t* segment)
{
    *segment = fake::next_segment++;
    // A paragraph is 16 bytes, so 4096 of them make 64 KiB. The fill is not zero, so code that
    // counts on cleared memory shows itself.
    fake::segments[*segment].assign(static_cast<size_t>(paragraphs) * 16, 0xCC);
    return 0;
}

int release(uint16_t segment) { return fake::segments.erase(segment) ? 0 : 9; }

int end_file_here(uint16_t handle)
{
    // Counted as a write, since DOS cuts a file through function 0x40 with a count of 0.
    ++calls.write;
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    if (!h->second.can_write)
        return 5;
    // Cuts or, when the position lies past the end, lengthens with NULs. The position itself
    // stays.
    files[h->second.name].resize(static_cast<size_t>(h->second.position), '\0');
    return 0;
}

int get_free_space(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                   uint16_t* bytes_per_sector)
{
    // Noted before the check, so a test can also see which drive was refused. Drives 0 to 3, the
    // current one to C:, exist.
    fake::disk.last_drive = drive;
    if (drive > 3)
        return 15;
    *sectors_per_cluster = fake::disk.sectors_per_cluster;
    *free_clusters = fake::disk.free_clusters;
    *bytes_per_sector = fake::disk.bytes_per_sector;
    return 0;
}

int commit_file(uint16_t handle)
{
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    if (fake::fail_next_commit != 0) {
        int code = fake::fail_next_commit;
        fake::fail_next_commit = 0;
        return code;
    }
    // Keeps a copy of the content at this moment, so a test can tell whether held bytes were
    // written before the commit. A refused commit leaves no record.
    fake::commits.push_back(fake::commit_record{handle, files[h->second.name]});
    return 0;
}

void terminate(uint8_t) { abort(); }

void store(rt::mem_ref to, const void* from, uint16_t count)
{
    memcpy(fake::address(to), from, count);
}

void load(void* to, rt::mem_ref from, uint16_t count)
{
    memcpy(to, fake::address(from), count);
}

void fill(rt::mem_ref to, uint8_t value, uint16_t count)
{
    memset(fake::address(to), value, count);
}

bool equal(rt::mem_ref a, rt::mem_ref b, uint16_t count)
{
    return memcmp(fake::address(a), fake::address(b), count) == 0;
}

}
