#include "preflight.h"

#include <stdio.h>
#include <stdlib.h>

#include "file_system.h"
#include "patch_format.h"

uint64_t allocated_bytes(int32_t length, uint32_t unit)
{
    if (length <= 0)
        return 0;
    uint32_t bytes = static_cast<uint32_t>(length);
    uint32_t units = bytes / unit + (bytes % unit != 0 ? 1 : 0);
    return static_cast<uint64_t>(units) * unit;
}

// By subtraction alone: the DOS build has no 64-bit division.
void format_count(char* out, uint64_t value)
{
    uint64_t powers[20];
    powers[19] = 1;
    for (int i = 18; i >= 0; --i)
        powers[i] = powers[i + 1] * 10;
    char* at = out;
    for (uint64_t power : powers) {
        char digit = '0';
        while (value >= power) {
            value -= power;
            ++digit;
        }
        if (digit != '0' || at != out || power == 1)
            *at++ = digit;
    }
    *at = '\0';
}

namespace {

// What both walks hold: the lengths of the file in hand, and the bytes that
// the files so far will take on the drive beyond what they take now.
struct needs_walk : walk_paths {
    const char* action; // "apply" or "remove", for the messages
    uint32_t unit;
    uint64_t needed;
    bool counts;   // the data records of the file in hand change its length
    int32_t start; // its length on the drive now (0 for a file yet to be made)
    int32_t peak;  // the greatest length that the walk gives it
    int32_t redo_at; // a finishing run: the step it does over; those before are done
    bool passing;    // the file record in hand stands before that step
    bool refused;

    needs_walk(const char* directory, const char* verb, uint32_t allocation_unit, int32_t redo)
        : walk_paths(directory), action(verb), unit(allocation_unit), needed(0), counts(false),
          start(0), peak(0), redo_at(redo), passing(false), refused(false)
    {
    }

    // Says which need is not met, once; the walk ends at the record in hand.
    void refuse(const file_info* file, const char* reason)
    {
        if (!refused)
            printf("Cannot %s patch! File '%s' %s.\n", action, file->name, reason);
        refused = true;
    }

    // A file record begins; false when it stands before the step that a
    // finishing run does over, which the walk passes over.
    bool begin_record(int32_t at)
    {
        passing = at < redo_at;
        if (passing)
            start_file(false, 0, 0);
        return !passing;
    }

    // The walk will open, rename or delete this file: it must open for
    // update. The object is released.
    void need_writable(file_info* file)
    {
        if (!try_open_file(file, "r+b"))
            refuse(file, "cannot be opened for writing");
        close_file(file);
    }

    // A name that the walk gives a file: absent, or an empty file that may
    // give way. The object is released.
    void need_free(file_info* file)
    {
        if (!file->missing)
            refuse(file, "already exists");
        if (stat_exists(file))
            need_writable(file);
        else
            close_file(file);
    }

    static bool stat_exists(const file_info* file)
    {
        struct stat status;
        return stat(file->name, &status) == 0;
    }

    // A file record begins: the one before it has its last length.
    void start_file(bool data_counts, int32_t length_now, int32_t length_made)
    {
        finish_file();
        counts = data_counts;
        start = length_now;
        peak = length_made;
    }

    void finish_file()
    {
        uint64_t before = allocated_bytes(start, unit);
        uint64_t after = allocated_bytes(peak, unit);
        if (after > before)
            needed += after - before;
        start = peak = 0;
        counts = false;
    }

    // A record writes size bytes at offset: the file is at least that long.
    void reach(const data_header& record)
    {
        // The sum stays within 32 bits: validate_patch makes sure of it.
        int32_t end = record.offset + record.size;
        if (counts && end > peak)
            peak = end;
    }

    bool check_space(bool known, const disk_space& space)
    {
        finish_file();
        if (refused)
            return false;
        if (!known || needed <= space.free_bytes)
            return true;
        char need_text[24];
        char free_text[24];
        format_count(need_text, needed);
        format_count(free_text, space.free_bytes);
        printf("Cannot %s patch! Not enough disk space: %s bytes needed, %s bytes free.\n",
               action, need_text, free_text);
        return false;
    }
};

// The apply engine's steps, as far as they write: the state check that runs
// before has made sure that every source has its size and that no
// destination is taken.
struct apply_needs : needs_walk {
    using needs_walk::needs_walk;

    // The step that a finishing run does over: a copy or an added file is
    // made afresh over what is there, a rename is made unless the file has
    // its new name already.
    __attribute__((cold)) bool redo_file(file_header record)
    {
        file_info* destination =
            record.type != file_inplace ? look_up(record.dst_filename) : nullptr;
        file_info* source = record.src_filename[0] != '\0' ? look_up(record.src_filename) : nullptr;
        int32_t source_size = source != nullptr ? recorded_size(source) : 0;
        int32_t made = destination != nullptr ? recorded_size(destination) : 0;
        switch (record.type) {
        case file_inplace:
            need_writable(source);
            source = nullptr;
            start_file(true, source_size, source_size);
            break;
        case file_copy:
            if (!destination->missing)
                need_writable(destination);
            else
                need_free(destination);
            destination = nullptr;
            start_file(true, made, source_size);
            break;
        case file_rename:
            if (!source->missing && destination->missing) {
                need_free(destination);
                need_writable(source);
                source = destination = nullptr;
                start_file(true, source_size, source_size);
            } else {
                need_writable(destination);
                destination = nullptr;
                start_file(true, made, made);
            }
            break;
        case file_add:
            if (!destination->missing)
                need_writable(destination);
            else
                need_free(destination);
            destination = nullptr;
            start_file(true, made, 0);
            break;
        }
        if (source != nullptr)
            close_file(source);
        if (destination != nullptr)
            close_file(destination);
        return !refused;
    }

    bool on_file(file_header record, int32_t at)
    {
        if (!begin_record(at))
            return true;
        if (at == redo_at)
            return redo_file(record);
        file_info* source = nullptr;
        int32_t source_size = 0;
        bool size_matches = true;
        if (record.src_filename[0] != '\0') {
            source = look_up(record.src_filename);
            source_size = recorded_size(source);
            size_matches = source_size == record.size;
        }
        bool destination_free = true;
        if (record.type != file_inplace) {
            file_info* destination = look_up(record.dst_filename);
            destination_free = destination->missing != 0;
            // A destination that is taken is left alone by the engine.
            if (destination_free)
                need_free(destination);
            else
                close_file(destination);
        }
        bool data_counts = size_matches && destination_free;
        switch (record.type) {
        case file_inplace:
            need_writable(source);
            source = nullptr;
            start_file(data_counts, source_size, source_size);
            break;
        case file_copy:
            // The copy takes the whole source, whatever its size.
            start_file(data_counts, 0, destination_free ? source_size : 0);
            break;
        case file_rename:
            if (destination_free) {
                need_writable(source);
                source = nullptr;
            }
            start_file(data_counts, source_size, source_size);
            break;
        case file_add:
            start_file(data_counts, 0, 0);
            break;
        }
        if (source != nullptr)
            close_file(source);
        return !refused;
    }

    bool on_data(data_header record, int32_t)
    {
        if (!passing && record.type != data_truncate)
            reach(record);
        return true;
    }
};

// The unapply engine's steps: a target that is not found is passed over.
struct removal_needs : needs_walk {
    using needs_walk::needs_walk;

    bool on_file(file_header record, int32_t at)
    {
        if (!begin_record(at))
            return true;
        file_info* target = look_up(record.type != file_inplace ? record.dst_filename
                                                                 : record.src_filename);
        // The step that a finishing run does over finds a renamed file under
        // its old name again, or a copy already deleted.
        if (at == redo_at && record.type == file_rename && target->missing) {
            close_file(target);
            target = look_up(record.src_filename);
            int32_t size = recorded_size(target);
            need_writable(target);
            start_file(true, size, size);
            return !refused;
        }
        if (target->missing) {
            close_file(target);
            start_file(false, 0, 0);
            return true;
        }
        int32_t size = recorded_size(target);
        switch (record.type) {
        case file_rename:
            // The file gets its old name back: no other file may be there.
            need_free(look_up(record.src_filename));
            need_writable(target);
            start_file(true, size, size);
            break;
        case file_copy:
        case file_add:
            // Deleted, and its data records passed over.
            need_writable(target);
            start_file(false, 0, 0);
            break;
        default:
            need_writable(target);
            start_file(true, size, size);
            break;
        }
        return !refused;
    }

    bool on_data(data_header record, int32_t)
    {
        // A tail put back, or old bytes written back where new ones stood.
        if (!passing && record.type != data_append)
            reach(record);
        return true;
    }
};

template <class Walk>
bool check_needs(file_info* patch, const char* dir, const char* action, int32_t redo_at,
                 int32_t beside)
{
    disk_space space = {0, 1};
    bool known = get_disk_space(dir, &space);
    if (space.unit == 0)
        space.unit = 1;
    Walk walk(dir, action, space.unit, redo_at);
    walk.needed = allocated_bytes(beside, space.unit);
    walk_records(patch, walk);
    return walk.check_space(known, space);
}

} // namespace

bool check_apply_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t beside)
{
    return check_needs<apply_needs>(patch, dir, "apply", redo_at, beside);
}

bool check_removal_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t beside)
{
    return check_needs<removal_needs>(patch, dir, "remove", redo_at, beside);
}
