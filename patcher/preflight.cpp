#include "preflight.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check_sum.h"
#include "decimal_text.h"
#include "engine_walk.h"
#include "file_names.h"
#include "file_system.h"
#include "intent_draft.h"
#include "output_line.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "progress_line.h"
#include "record_walk.h"
#include "walk_position.h"

uint64_t allocated_bytes(int32_t length, uint32_t unit)
{
    if (length <= 0)
        return 0;
    uint32_t bytes = static_cast<uint32_t>(length);
    uint32_t units = bytes / unit + (bytes % unit != 0 ? 1 : 0);
    return static_cast<uint64_t>(units) * unit;
}

namespace {

// The space that a run's walks take, followed in the order in which the
// engines carry their records out: what is in use beyond today rises with
// every growth of a file and falls with every cut or deletion that will
// certainly happen, each in whole clusters. The need is the highest point.
struct space_use {
    uint32_t unit;
    int64_t level; // bytes in use beyond today; below 0 once more is freed
    int64_t peak;

    // A file of from bytes becomes one of to bytes; a fall never raises the
    // highest point.
    void resize(int32_t from, int32_t to)
    {
        level += static_cast<int64_t>(allocated_bytes(to, unit)) -
                 static_cast<int64_t>(allocated_bytes(from, unit));
        if (level > peak)
            peak = level;
    }
};

// The names that earlier steps of the run named, as bits of their hashes:
// a cut or deletion is certain only on a file that no earlier step touched
// (the state check compared it as it is now). Two names that share a bit
// only cost a credit.
struct touched_names {
    uint8_t bits[128];

    void clear()
    {
        memset(bits, 0, sizeof bits);
    }

    static uint32_t bit_of(const char* field)
    {
        char name[name_field_length + 1];
        get_filename(field, name);
        return name_hash(name) % (sizeof bits * 8);
    }

    // Adds the field's name; whether it was there before.
    bool touch(const char* field)
    {
        uint32_t bit = bit_of(field);
        uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        bool before = (bits[bit / 8] & mask) != 0;
        bits[bit / 8] = static_cast<uint8_t>(bits[bit / 8] | mask);
        return before;
    }
};

// What both walks hold: the file in hand, the space so far, and whether a
// need is not met. For the DOS program's code room: the fields that every
// record reads come first and the buffers last, where code reaches them in
// fewer bytes, and what several places call stays out of line (noinline),
// where a copy costs more than the call.
struct needs_walk {
    walk_kind kind;
    const char* action; // "apply" or "remove", for the messages
    walk_place role;
    space_use* space;
    touched_names* touched;
    bool counts;     // the data records of the file in hand change it
    bool credits;    // its cuts that the check compared will happen
    int32_t length;  // its length as the walk leaves it so far
    int32_t reach;   // the end of the furthest range that its records named so far
    bool update_due; // its first data record needs it open for update
    int32_t redo_at; // a finishing run: the part it does over; the steps before are done
    const int32_t* redo_until; // the first file record behind that part
    bool passing;    // the file record in hand stands before that step
    bool refused;
    const char* refused_reason;
    char due_path[work_buffer_size]; // the file that update_due names
    char refused_name[work_buffer_size]; // the file of the first need not met
    walk_paths paths;

    needs_walk(walk_kind walk, const char* directory, walk_place how, space_use* use,
               touched_names* names, int32_t redo, const int32_t* redo_end)
        : kind(walk), action(walk_word(walk)), role(how),
          space(use), touched(names), counts(false), credits(false), length(0), reach(0),
          update_due(false), redo_at(redo), redo_until(redo_end), passing(false), refused(false),
          refused_reason(nullptr), paths(directory)
    {
        due_path[0] = '\0';
        refused_name[0] = '\0';
    }

    file_info* look_up(const char* field)
    {
        return paths.look_up(field);
    }

    // Keeps the first need that is not met; the walk ends at the record in
    // hand, and say_refusal says it once the walk is over (a check that
    // shares the walk has its say first).
    void refuse_need(const char* file_name, const char* reason)
    {
        if (!refused) {
            size_t kept = strlen(file_name);
            if (kept >= sizeof refused_name)
                kept = sizeof refused_name - 1;
            memcpy(refused_name, file_name, kept);
            refused_name[kept] = '\0';
            refused_reason = reason;
        }
        refused = true;
    }

    __attribute__((noinline)) bool say_refusal() const
    {
        if (refused)
            print_output("Cannot %s patch! File '%s' %s.\n", action, refused_name, refused_reason);
        return !refused;
    }

    void need(const file_info* file, file_change change)
    {
        const char* reason = change_refused(file->path, change);
        if (reason != nullptr)
            refuse_need(file->name, reason);
    }

    // The walk writes this file in place. The object is released.
    __attribute__((noinline)) void need_update(file_info* file)
    {
        need(file, file_change::update);
        close_file(file);
    }

    // The walk deletes or renames this file. The object is released.
    void need_replace(file_info* file)
    {
        need(file, file_change::replace);
        close_file(file);
    }

    // The walk renames this file; it is written in place only if data
    // records follow.
    void need_rename(file_info* file)
    {
        need(file, file_change::replace);
        size_t name_length = strlen(file->path);
        update_due = name_length < sizeof due_path;
        if (update_due)
            memcpy(due_path, file->path, name_length + 1);
        close_file(file);
    }

    // A name that the walk gives a file: absent, or an empty file that may
    // give way. The object is released.
    void need_free(file_info* file)
    {
        if (!file->missing)
            refuse_need(file->name, "already exists");
        if (stat_exists(file))
            need(file, file_change::replace);
        else
            need(file, file_change::create);
        close_file(file);
    }

    static bool stat_exists(const file_info* file)
    {
        struct stat status;
        return stat(file->path, &status) == 0;
    }

    // Whether the file record at at is one of the part that a finishing run
    // does over.
    bool redone(int32_t at) const
    {
        return at >= redo_at && at < *redo_until;
    }

    // A file record begins; false when it stands before the step that a
    // finishing run does over, which the walk passes over.
    bool begin_record(const file_header& record, int32_t at)
    {
        passing = step_passed_over(at, redo_at);
        start_file(false, 0);
        if (passing)
            return false;
        credits = role == walk_place::first && !redone(at);
        if (has_source(record) && touched->touch(record.src_filename))
            credits = false;
        if (record.dst_filename[0] != '\0' && touched->touch(record.dst_filename))
            credits = false;
        return true;
    }

    // The file in hand: whether its data records change it, and its length
    // when the first of them comes.
    __attribute__((noinline)) void start_file(bool data_counts, int32_t length_now)
    {
        counts = data_counts;
        length = length_now;
        reach = 0;
        update_due = false;
    }

    // A step makes a file of this length where there was none.
    void make_file(int32_t made)
    {
        space->resize(0, made);
    }

    // A step deletes a file of this length, certainly where it credits.
    void delete_file(int32_t size)
    {
        if (credits)
            space->resize(size, 0);
    }

    __attribute__((noinline)) bool on_data(const data_header& record, int32_t)
    {
        if (passing || !counts)
            return !refused;
        if (update_due) {
            update_due = false;
            const char* reason = change_refused(due_path, file_change::update);
            if (reason != nullptr)
                refuse_need(shown_part(due_path), reason);
        }
        const data_step& step = data_step_of(kind, record.type);
        // The sum stays within 32 bits: validate_patch makes sure of it.
        int32_t end = record.offset + record.size;
        if (step.writes != data_bytes::none && end > length) {
            space->resize(length, end);
            length = end;
        }
        // A cut that the check compared, on bytes that no earlier record of
        // the step touched, finds the file as long as it is today.
        if (step.cuts && credits && reach <= record.offset && record.offset < length) {
            space->resize(length, record.offset);
            length = record.offset;
        }
        if (end > reach)
            reach = end;
        return !refused;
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
    __attribute__((cold)) bool redo_file(const file_step& step, const file_header& record)
    {
        file_info* destination =
            step.to != step.from ? look_up(name_in(record, step.to)) : nullptr;
        file_info* source = has_source(record) ? look_up(record.src_filename) : nullptr;
        int32_t source_size = source != nullptr ? recorded_size(source) : 0;
        int32_t made = destination != nullptr ? recorded_size(destination) : 0;
        switch (step.action) {
        case file_action::in_place:
            need_update(source);
            source = nullptr;
            start_file(true, source_size);
            break;
        case file_action::copy:
        case file_action::create:
            if (!destination->missing)
                need_update(destination);
            else
                need_free(destination);
            destination = nullptr;
            start_file(true, made);
            if (step.action == file_action::copy)
                plan_progress_work(source_size);
            if (step.action == file_action::copy && source_size > made) {
                space->resize(made, source_size);
                length = source_size;
            }
            break;
        case file_action::rename:
            if (!source->missing && destination->missing) {
                need_free(destination);
                start_file(true, source_size);
                need_rename(source);
                source = destination = nullptr;
            } else {
                start_file(true, made);
                need_update(destination);
                destination = nullptr;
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

    // A walk that follows another: each source has the size its record
    // names and each destination is free, or the state check that runs
    // before this walk refuses it.
    __attribute__((cold)) bool follow_file(const file_step& step, const file_header& record)
    {
        start_file(true, step.action == file_action::create ? 0 : record.size);
        if (step.action == file_action::copy)
            make_file(record.size);
        return true;
    }

    __attribute__((noinline)) bool on_file(const file_header& record, int32_t at)
    {
        if (!begin_record(record, at))
            return true;
        const file_step& step = file_step_of(walk_kind::apply, record.type);
        if (role == walk_place::following)
            return follow_file(step, record);
        if (redone(at))
            return redo_file(step, record);
        file_info* source = nullptr;
        int32_t source_size = 0;
        bool size_matches = true;
        if (has_source(record)) {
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
        bool data_counts = !data_passed_over(step, size_matches, destination_free);
        switch (step.action) {
        case file_action::in_place:
            start_file(data_counts, source_size);
            need_update(source);
            source = nullptr;
            break;
        case file_action::copy:
            // The copy takes the whole source, whatever its size.
            start_file(data_counts, source_size);
            if (destination_free) {
                make_file(source_size);
                plan_progress_work(source_size);
            }
            break;
        case file_action::rename:
            start_file(data_counts, source_size);
            if (destination_free) {
                need_rename(source);
                source = nullptr;
            }
            break;
        case file_action::create:
            start_file(data_counts, 0);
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
    using needs_walk::needs_walk;

    __attribute__((noinline)) bool on_file(const file_header& record, int32_t at)
    {
        if (!begin_record(record, at))
            return true;
        const file_step& step = file_step_of(walk_kind::removal, record.type);
        file_info* target = look_up(name_in(record, step.from));
        // The step that a finishing run does over finds a renamed file under
        // its old name again, or a copy already deleted.
        if (redone(at) && step.action == file_action::rename && target->missing) {
            close_file(target);
            target = look_up(name_in(record, step.to));
            start_file(true, recorded_size(target));
            need_update(target);
            return !refused;
        }
        if (target->missing) {
            close_file(target);
            return true;
        }
        int32_t size = recorded_size(target);
        switch (step.action) {
        case file_action::remove:
            // A file deleted whole has its data records passed over.
            delete_file(size);
            need_replace(target);
            break;
        case file_action::rename:
            // A renamed file gets its old name back: no other file may be there.
            need_free(look_up(name_in(record, step.to)));
            start_file(true, size);
            need_rename(target);
            break;
        default:
            start_file(true, size);
            need_update(target);
            break;
        }
        return !refused;
    }
};

bool walk_needs(file_info* patch, removal_needs& walk, uint32_t* check, record_reader* reader)
{
    uint32_t crc = check != nullptr ? start_patch_check(patch) : 0;
    if (reader != nullptr)
        walk_both(patch, walk.paths.dir, patch_header_length, *reader, true, walk, true);
    else
        walk_records_from(patch, walk.paths.dir, walk.redo_at > 0 ? walk.redo_at : patch_header_length,
                          walk, check != nullptr ? &crc : nullptr);
    if (check != nullptr)
        *check = crc_finish(crc);
    if (reader != nullptr && reader->stopped)
        return false;
    return walk.say_refusal();
}

// An apply's needs, with the check of the files in the same walk where
// unexpected asks for it (see check_apply_needs).
bool walk_apply_needs(file_info* patch, const char* dir, walk_place role, space_use* space,
                      touched_names* touched, int32_t redo_at, const int32_t* redo_until,
                      bool* unexpected, uint32_t* check, record_reader* reader)
{
    unapplied_check files(patch, dir, true);
    apply_needs walk(walk_kind::apply, dir, role, space, touched, redo_at, redo_until);
    uint32_t crc = check != nullptr ? start_patch_check(patch) : 0;
    if (reader != nullptr)
        walk_both(patch, dir, patch_header_length, *reader, true, walk, true);
    else
        walk_both(patch, dir, redo_at > 0 ? redo_at : patch_header_length, files,
                  unexpected != nullptr, walk, true, check != nullptr ? &crc : nullptr);
    if (check != nullptr)
        *check = crc_finish(crc);
    files.release_target();
    if (reader != nullptr && reader->stopped)
        return false;
    if (unexpected != nullptr) {
        *unexpected = files.failed;
        if (files.failed)
            return false;
    }
    return walk.say_refusal();
}

} // namespace

// What the intent file needs before a run changes anything. One that stands
// (a finishing run updates it, then deletes it) must open for update and be
// one that the folder lets go. Where none stands, the draft's name must be
// free: the survey deleted a draft of this program's, so what is there now,
// in any case of the name, is the player's. And the folder must take a new
// file, which only making one tells on every system (a folder without the
// right to write, a CD-ROM, a write-protected disk): the draft, empty, made
// and deleted again; a stop between the two leaves a draft that the next
// run deletes. The refusal is said with format, of the file and the reason.
static bool check_intent_file(const char* dir, const char* format)
{
    char path[work_buffer_size];
    char draft[work_buffer_size];
    const char* reason = nullptr;
    bool standing = find_intent_entry(dir, intent_name, path);
    if (standing) {
        reason = change_refused(path, file_change::update);
        if (reason == nullptr)
            reason = change_refused(path, file_change::replace);
    } else {
        concat_path(path, dir, intent_name);
    }
    const char* shown = path;
    if (find_intent_entry(dir, intent_draft_name, draft)) {
        if (!standing) {
            shown = draft;
            reason = "is not the patcher's own";
        }
    } else if (reason == nullptr) {
        concat_path(draft, dir, intent_draft_name);
        FILE* stream = open_stream(draft, "wbx", false);
        if (stream == nullptr || fclose(stream) != 0 || !remove_path(draft))
            reason = standing ? "cannot be deleted or renamed in its folder"
                              : "cannot be created in its folder";
    }
    if (reason != nullptr)
        print_output(format, shown, reason);
    return reason == nullptr;
}

__attribute__((cold)) bool check_intent_writable(const char* dir)
{
    return check_intent_file(dir, "Cannot finish the interrupted upgrade! File '%s' %s.\n");
}

// The walks of one run in their order, then the space that they need at
// their highest against what the drive has free.
static bool check_run_needs(file_info* patch, walk_kind kind, const char* dir, int32_t redo_at,
                            const int32_t* redo_until, int32_t beside, file_info* then_apply,
                            record_reader* reader, bool* unexpected,
                            uint32_t* check, uint32_t* then_check)
{
    disk_space free_space = {0, 1};
    bool known = get_disk_space(dir, &free_space);
    if (free_space.unit == 0)
        free_space.unit = 1;
    space_use space = {free_space.unit, 0, 0};
    space.resize(0, beside);
    touched_names touched;
    touched.clear();
    walk_place role = redo_at == 0 ? walk_place::first : walk_place::finishing;
    const int32_t no_part = 0;
    bool met;
    if (kind == walk_kind::apply) {
        // The check of the files first, where it is asked, then the needs,
        // in one walk.
        met = walk_apply_needs(patch, dir, role, &space, &touched, redo_at, redo_until,
                               unexpected, check, reader);
    } else {
        removal_needs walk(kind, dir, role, &space, &touched, redo_at, redo_until);
        met = walk_needs(patch, walk, check, reader);
    }
    // Only a removal has an apply after it.
    if (met && then_apply != nullptr) {
        walk_progress_line(then_apply);
        met = walk_apply_needs(then_apply, dir, walk_place::following, &space, &touched, 0,
                               &no_part, nullptr, then_check, nullptr);
    }
    if (unexpected != nullptr && *unexpected)
        return false;
    // The intent file is made first, but asked last of the files: what the
    // walks name is the more telling refusal.
    const char* refusal = kind == walk_kind::apply ? "Cannot apply patch! File '%s' %s.\n"
                                                   : "Cannot remove patch! File '%s' %s.\n";
    if (!met || (beside > 0 && !check_intent_file(dir, refusal)))
        return false;
    uint64_t needed = static_cast<uint64_t>(space.peak);
    if (!known || needed <= free_space.free_bytes)
        return true;
    char need_text[24];
    char free_text[24];
    format_count(need_text, needed);
    format_count(free_text, free_space.free_bytes);
    print_output("Cannot %s patch! Not enough disk space: %s bytes needed, %s bytes free.\n",
                 walk_word(kind), need_text, free_text);
    return false;
}

// Each check has a progress line of its own; a finishing run's is begun by
// its check of the position (interrupted_walk.h).
bool check_apply_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t redo_until,
                       int32_t beside, bool* unexpected, uint32_t* check)
{
    start_progress_line(patch, 1, nullptr);
    bool met = check_run_needs(patch, walk_kind::apply, dir, redo_at, &redo_until, beside,
                               nullptr, nullptr, unexpected, check, nullptr);
    end_progress_line();
    return met;
}

bool check_removal_needs(file_info* patch, const char* dir, int32_t redo_at, int32_t redo_until,
                         int32_t beside, file_info* then_apply, uint32_t* check,
                         uint32_t* then_check)
{
    start_progress_line(patch, 1, then_apply);
    bool met = check_run_needs(patch, walk_kind::removal, dir, redo_at, &redo_until, beside,
                               then_apply, nullptr, nullptr, check, then_check);
    end_progress_line();
    return met;
}

bool check_finish_needs(file_info* patch, walk_kind kind, const char* dir, int32_t redo_at,
                        record_reader* reader, file_info* then_apply)
{
    return check_run_needs(patch, kind, dir, redo_at, &reader->redo_until, 0, then_apply, reader,
                           nullptr, nullptr, nullptr);
}
