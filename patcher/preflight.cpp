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
    walk_kind kind;
    const char* action; // "apply" or "remove", for the messages
    uint32_t unit;
    uint64_t needed;
    bool counts;   // the data records of the file in hand change its length
    int32_t start; // its length on the drive now (0 for a file yet to be made)
    int32_t peak;  // the greatest length that the walk gives it
    int32_t redo_at; // a finishing run: the step it does over; those before are done
    bool passing;    // the file record in hand stands before that step
    bool refused;

    needs_walk(walk_kind walk, const char* directory, uint32_t allocation_unit, int32_t redo)
        : walk_paths(directory), kind(walk),
          action(walk == walk_kind::apply ? "apply" : "remove"), unit(allocation_unit),
          needed(0), counts(false), start(0), peak(0), redo_at(redo), passing(false),
          refused(false)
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

    // A record that writes puts size bytes at offset: the file is at least
    // that long.
    bool on_data(data_header record, int32_t)
    {
        if (passing || data_step_of(kind, record.type).writes == data_bytes::none)
            return true;
        // The sum stays within 32 bits: validate_patch makes sure of it.
        int32_t end = record.offset + record.size;
        if (counts && end > peak)
            peak = end;
        return true;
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
    apply_needs(const char* directory, uint32_t allocation_unit, int32_t redo)
        : needs_walk(walk_kind::apply, directory, allocation_unit, redo)
    {
    }

    // The step that a finishing run does over: a copy or an added file is
    // made afresh over what is there, a rename is made unless the file has
    // its new name already.
    __attribute__((cold)) bool redo_file(const file_step& step, const file_header& record)
    {
        file_info* destination =
            step.to != step.from ? look_up(name_in(record, step.to)) : nullptr;
        file_info* source = record.src_filename[0] != '\0' ? look_up(record.src_filename) : nullptr;
        int32_t source_size = source != nullptr ? recorded_size(source) : 0;
        int32_t made = destination != nullptr ? recorded_size(destination) : 0;
        switch (step.action) {
        case file_action::in_place:
            need_writable(source);
            source = nullptr;
            start_file(true, source_size, source_size);
            break;
        case file_action::copy:
        case file_action::create:
            if (!destination->missing)
                need_writable(destination);
            else
                need_free(destination);
            destination = nullptr;
            start_file(true, made, step.action == file_action::copy ? source_size : 0);
            break;
        case file_action::rename:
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
        case file_action::remove: // a step of a removal only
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
        const file_step& step = file_step_of(walk_kind::apply, record.type);
        if (at == redo_at)
            return redo_file(step, record);
        file_info* source = nullptr;
        int32_t source_size = 0;
        bool size_matches = true;
        if (record.src_filename[0] != '\0') {
            source = look_up(record.src_filename);
            source_size = recorded_size(source);
            size_matches = source_size == record.size;
        }
        bool destination_free = true;
        if (step.to != step.from) {
            file_info* destination = look_up(name_in(record, step.to));
            destination_free = destination->missing != 0;
            // A destination that is taken is left alone by the engine.
            if (destination_free)
                need_free(destination);
            else
                close_file(destination);
        }
        bool data_counts = size_matches && destination_free;
        switch (step.action) {
        case file_action::in_place:
            need_writable(source);
            source = nullptr;
            start_file(data_counts, source_size, source_size);
            break;
        case file_action::copy:
            // The copy takes the whole source, whatever its size.
            start_file(data_counts, 0, destination_free ? source_size : 0);
            break;
        case file_action::rename:
            if (destination_free) {
                need_writable(source);
                source = nullptr;
            }
            start_file(data_counts, source_size, source_size);
            break;
        case file_action::create:
            start_file(data_counts, 0, 0);
            break;
        case file_action::remove: // a step of a removal only
            break;
        }
        if (source != nullptr)
            close_file(source);
        return !refused;
    }
};

// The unapply engine's steps: a target that is not found is passed over.
struct removal_needs : needs_walk {
    removal_needs(const char* directory, uint32_t allocation_unit, int32_t redo)
        : needs_walk(walk_kind::removal, directory, allocation_unit, redo)
    {
    }

    bool on_file(file_header record, int32_t at)
    {
        if (!begin_record(at))
            return true;
        const file_step& step = file_step_of(walk_kind::removal, record.type);
        file_info* target = look_up(name_in(record, step.from));
        // The step that a finishing run does over finds a renamed file under
        // its old name again, or a copy already deleted.
        if (at == redo_at && step.action == file_action::rename && target->missing) {
            close_file(target);
            target = look_up(name_in(record, step.to));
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
        // A renamed file gets its old name back: no other file may be there.
        if (step.action == file_action::rename)
            need_free(look_up(name_in(record, step.to)));
        need_writable(target);
        // A file deleted whole has its data records passed over.
        int32_t kept = step.carries_data ? size : 0;
        start_file(step.carries_data, kept, kept);
        return !refused;
    }
};

template <class Walk>
bool check_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t beside)
{
    disk_space space = {0, 1};
    bool known = get_disk_space(dir, &space);
    if (space.unit == 0)
        space.unit = 1;
    Walk walk(dir, space.unit, redo_at);
    walk.needed = allocated_bytes(beside, space.unit);
    walk_records(patch, walk);
    return walk.check_space(known, space);
}

} // namespace

bool check_apply_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t beside)
{
    return check_needs<apply_needs>(patch, dir, redo_at, beside);
}

bool check_removal_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t beside)
{
    return check_needs<removal_needs>(patch, dir, redo_at, beside);
}
