/*
 * Answers the runtime's DOS calls from maps in memory. A handle leads through handles to a name
 * and a position, and the name leads to the bytes in files, so two handles on one name see each
 * other's writes at once. The dos functions return 0 or a DOS error code, and a test steers them
 * through the variables of namespace fake, for instance to make the next write fail. All of this
 * is global, so reset has to run before each test; it also sets up the runtime's own heap and
 * standard streams again.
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
int fail_next_write;
size_t write_room;
std::set<std::string> devices;
std::string device_output;
std::map<uint16_t, uint16_t> device_words;
std::map<std::string, uint32_t> listed_sizes;
uint8_t last_open_access;
uint16_t lowest_handle;
disk_geometry disk;
std::vector<commit_record> commits;
int fail_next_commit;

namespace {

struct open_handle {
    std::string name;
    // Holds the bits of an unsigned 32-bit file pointer, so a position past 2 GiB is negative
    // here; seek_file casts it back before it adds to it.
    int32_t position = 0;
    bool can_read = false, can_write = false;
    // Matters to device_info alone. Reads and writes look the name up in devices instead, which is
    // why "<stdout>" can be a device and still keep its text in files.
    bool device = false;
};

std::map<uint16_t, open_handle> handles;
std::map<uint16_t, std::vector<unsigned char>> segments;
// Goes up with each allocation and does not step back on release, so a stale segment number does
// not soon name a new block.
uint16_t next_segment;
dos_stream std_in, std_out, std_err;
unsigned char in_buffer[rt::stream_buffer_size];
unsigned char out_buffer[rt::stream_buffer_size];
unsigned char err_buffer[rt::stream_buffer_size];
unsigned char arena[49152];

uint16_t new_handle()
{
    // After reset handles 0 to 4 are taken, so the first open gets 5; with lowest_handle at 20 it
    // gets 20.
    uint16_t h = lowest_handle;
    while (handles.count(h))
        ++h;
    return h;
}

// What a handle opened on path is: the device of that name, or the file.
open_handle opened(const char* path, bool can_read, bool can_write)
{
    return open_handle{path, 0, can_read, can_write, devices.count(path) != 0};
}

uint32_t listed_size(const std::string& name)
{
    // A size set by the test wins over the content's. Without one, files[name] would add an empty
    // file for an unknown name, so fill_record looks the name up first.
    auto listed = listed_sizes.find(name);
    return listed != listed_sizes.end() ? listed->second
                                        : static_cast<uint32_t>(files[name].size());
}

// Near references carry a host pointer; other segments are fake blocks.
unsigned char* address(rt::mem_ref at)
{
    if (at.segment == rt::near_segment)
        return reinterpret_cast<unsigned char*>(at.offset);
    // at() throws for a segment that was not allocated or is already released, so a stale
    // reference fails the test instead of reading other memory.
    return segments.at(at.segment).data() + at.offset;
}

}

void reset()
{
    files.clear();
    directory_names.clear();
    last_pattern.clear();
    calls = call_counts();
    fail_next_write = 0;
    // No limit until a test lowers it.
    write_room = SIZE_MAX;
    disk = disk_geometry();
    commits.clear();
    fail_next_commit = 0;
    devices = {"NUL", "CON"};
    device_output.clear();
    device_words.clear();
    listed_sizes.clear();
    last_open_access = 0xFF;
    lowest_handle = 0;
    handles.clear();
    segments.clear();
    next_segment = 0x2000;
    // The standard streams are devices that the tests read as files.
    handles[0] = open_handle{"<stdin>", 0, true, false, true};
    handles[1] = open_handle{"<stdout>", 0, false, true, true};
    handles[2] = open_handle{"<stderr>", 0, false, true, true};
    handles[3] = open_handle{"AUX", 0, true, true, true};
    handles[4] = open_handle{"PRN", 0, false, true, true};
    files["<stdin>"] = "";
    files["<stdout>"] = "";
    files["<stderr>"] = "";
    // The runtime keeps state across tests as well, so its heap, its streams and rt_errno start
    // over together with the fake.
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

// Shows what has reached write_file: text still held in the stream's buffer is missing until a
// flush, and line ends are already CR LF.
std::string stdout_text() { return files["<stdout>"]; }
std::string handle_name(uint16_t handle)
{
    auto h = handles.find(handle);
    return h == handles.end() ? std::string() : h->second.name;
}
// Handle 0 keeps its position, so a test sets the text after reset and before the first read.
void set_stdin(const std::string& text) { files["<stdin>"] = text; }

}

namespace dos {

using fake::calls;
using fake::files;

int open_file(const char* path, uint8_t access, uint16_t* handle)
{
    // Calls are counted before any check, so a failed one counts too.
    ++calls.open;
    fake::last_open_access = access;
    if (!files.count(path) && !fake::devices.count(path))
        return 2;
    // The low three bits are the access mode; the sharing bits above them are ignored here but
    // stay visible in last_open_access. For example, 0x42 gives 2, read and write.
    uint8_t kind = access & 7;
    if (kind > access_read_write)
        return 12;
    *handle = fake::new_handle();
    fake::handles[*handle] = fake::opened(path, kind != access_write, kind != access_read);
    return 0;
}

// Either function opens a device of the name, as DOSBox does.
int create_file(const char* path, bool only_new, uint16_t* handle)
{
    ++calls.create;
    // Gives tests a name whose creation fails with "path not found".
    if (strchr(path, '|') != nullptr)
        return 3;
    if (!fake::devices.count(path)) {
        // With only_new an existing file is refused and keeps its content; without it the file is
        // emptied.
        if (only_new && files.count(path))
            return 80;
        files[path] = "";
    }
    *handle = fake::new_handle();
    fake::handles[*handle] = fake::opened(path, true, true);
    return 0;
}

int close_file(uint16_t handle)
{
    ++calls.close;
    return fake::handles.erase(handle) ? 0 : 6;
}

// A file's word holds its drive (C:), a device's bit 7 and more.
int device_info(uint16_t handle, uint16_t* info)
{
    // The handle is checked before device_words, so a word set by a test does not make a closed
    // handle look open.
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    // The default device word, 0x80C4, has both console bits (0 and 1) clear, so the standard
    // streams are not a console until a test sets their words.
    auto word = fake::device_words.find(handle);
    *info = word != fake::device_words.end() ? word->second
            : h->second.device                ? 0x80C4
                                              : 0x0002;
    return 0;
}

int force_duplicate(uint16_t handle, uint16_t onto)
{
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    // Whatever onto referred to is replaced, and no close is counted for it.
    fake::handles[onto] = h->second;
    return 0;
}

int read_file(uint16_t handle, rt::mem_ref to, uint16_t count, uint16_t* done)
{
    ++calls.read;
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    if (!h->second.can_read)
        return 5;
    // A device reads as empty, which the caller sees as the end of the file.
    static const std::string nothing;
    const std::string& content =
        fake::devices.count(h->second.name) ? nothing : files[h->second.name];
    size_t at = static_cast<size_t>(h->second.position);
    // Reading 4 bytes at position 8 of a 10-byte file gives min(4, 2) = 2. At the end or past it
    // the call succeeds with 0 bytes done.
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
    // Fails one write and clears itself. A bad handle or one not open for writing returns earlier
    // and leaves the failure pending.
    if (fake::fail_next_write != 0) {
        int code = fake::fail_next_write;
        fake::fail_next_write = 0;
        return code;
    }
    if (fake::devices.count(h->second.name)) {
        fake::device_output.append(reinterpret_cast<const char*>(fake::address(from)), count);
        *done = count;
        return 0;
    }
    // A full disk is no error code but a short count, as in DOS: with room for 3, a write of 5
    // returns 0 and sets done to 3, so the caller must compare the counts.
    size_t n = std::min<size_t>(count, fake::write_room);
    fake::write_room -= n;
    std::string& content = files[h->second.name];
    size_t at = static_cast<size_t>(h->second.position);
    // A write past the end fills the gap with zeros: 2 bytes at position 6 of a 4-byte file make
    // it 8 bytes long.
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
    // DOS's file pointer is 32 bits without a sign: what lies beyond 2 GiB
    // comes back as a negative int32_t.
    int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<uint32_t>(h->second.position)
                                                 : fake::listed_size(h->second.name);
    // Summed in 64 bits so that a target before the start shows as negative and leaves the
    // position alone. From the end of a file listed at 3,000,000,000 bytes, offset 0 gives the
    // position -1,294,967,296.
    int64_t target = base + offset;
    if (target < 0)
        return 25;
    h->second.position = static_cast<int32_t>(static_cast<uint32_t>(target));
    *position = h->second.position;
    return 0;
}

int delete_file(const char* path) { return files.erase(path) ? 0 : 2; }

int rename_file(const char* from, const char* to)
{
    if (!files.count(from))
        return 2;
    // An existing target is refused, not overwritten, as DOS does.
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
    // The place in the listing travels in the record itself, so find_next needs no other state and
    // searches can overlap. It is one byte, so directory_names may hold at most 256 names.
    record->reserved[0] = static_cast<uint8_t>(index);
    strncpy(record->name, name.c_str(), sizeof record->name - 1);
    if (fake::devices.count(name)) {
        record->attributes = attribute_device;
        return;
    }
    auto f = files.find(name);
    record->size = f == files.end() ? 0 : fake::listed_size(name);
    // A listed name without an entry in files counts as a directory, so a test makes one just by
    // naming it.
    if (f == files.end())
        record->attributes = attribute_directory;
}

}

// A pattern with "*" lists directory_names; any other names one file.
int find_first(const char* pattern, uint8_t, find_data* record)
{
    fake::last_pattern = pattern;
    if (strchr(pattern, '*') == nullptr) {
        if (!files.count(pattern) && !fake::devices.count(pattern))
            return 2;
        fill_record(record, pattern, 0);
        return 0;
    }
    // Code 18, "no more files", is also the answer for an empty directory.
    if (fake::directory_names.empty())
        return 18;
    fill_record(record, fake::directory_names[0], 0);
    return 0;
}

int find_next(find_data* record)
{
    size_t next = static_cast<size_t>(record->reserved[0]) + 1;
    if (next >= fake::directory_names.size())
        return 18;
    fill_record(record, fake::directory_names[next], next);
    return 0;
}

int allocate(uint16_t paragraphs, uint16_t* segment)
{
    *segment = fake::next_segment++;
    // Filled with a nonzero byte so that code counting on cleared memory shows up; 2 paragraphs
    // make 32 bytes.
    fake::segments[*segment].assign(static_cast<size_t>(paragraphs) * 16, 0xCC);
    return 0;
}

int release(uint16_t segment) { return fake::segments.erase(segment) ? 0 : 9; }

int end_file_here(uint16_t handle)
{
    // Counted as a write because DOS does this with the write function and a count of 0. Neither
    // fail_next_write nor write_room applies here.
    ++calls.write;
    auto h = fake::handles.find(handle);
    if (h == fake::handles.end())
        return 6;
    if (!h->second.can_write)
        return 5;
    files[h->second.name].resize(static_cast<size_t>(h->second.position), '\0');
    return 0;
}

int get_free_space(uint8_t drive, uint16_t* sectors_per_cluster, uint16_t* free_clusters,
                   uint16_t* bytes_per_sector)
{
    // Noted before the check, so a test can also see which invalid drive was asked for.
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
    // Copies the content as it is now, so a test can prove that held bytes were written before the
    // commit and not after it. A refused commit leaves no record.
    fake::commits.push_back(fake::commit_record{handle, files[h->second.name]});
    return 0;
}

// Must not return, so a test that gets here ends the whole test program.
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
