#include "interrupted_walk.h"

#include <stdint.h>
#include <string.h>

#include "engine_walk.h"
#include "preflight.h"
#include "progress_line.h"
#include "record_bytes.h"
#include "record_walk.h"
#include "target_limits.h"

namespace {

// Where the walk stands against the position as it reads the patch.
enum class stage : uint8_t { before, in_hand, untouched };

// The files that more than one step of a walk names.
struct name_census {
    walk_kind kind;
    name_set seen;
    name_set again;

    bool on_file(file_header record, int32_t)
    {
        uint32_t names[2];
        int read_only;
        int count = step_names(kind, record, names, &read_only);
        for (int i = 0; i < count; ++i) {
            if (seen.has(names[i]))
                again.add(names[i]);
            seen.add(names[i]);
        }
        return true;
    }
    bool on_data(const data_header&, int32_t)
    {
        return true;
    }
};

struct position_check : walk_paths {
    file_info* patch;
    walk_kind kind;
    const walk_position& position;
    position_plan plan;
    stage now;
    bool recorded; // the position is one where the run records one
    bool fits;
    bool fresh;    // the step in hand finds its files as the walk's check saw them
    bool carried;  // its data records are carried out (not those of a deleted file)
    bool whole;    // no part of the step in hand was in hand in the interrupted run
    file_info* finds;  // where the records of the step in hand compare
    file_info* leaves; // where they write (finds itself but for a copy)
    int32_t step_at;
    record_reader* reader; // whose redo_until the check keeps
    // The files that more than one step names, where steps before the
    // position are done; null where there are none.
    const name_set* named_again;
    bool done_step; // the done step in hand is checked: no other step names its files
    // From the start of the part, while everything so far is as the
    // uninterrupted run leaves it: the first record that the finishing run
    // must act on (settled_until), those before needing nothing.
    bool settling;
    int32_t settled_until;
    char* culprit;

    position_check(file_info* patch_file, walk_kind walk, const walk_position& at,
                   const char* directory, char* culprit_path)
        : walk_paths(directory), patch(patch_file), kind(walk), position(at), plan(walk),
          now(stage::before), recorded(false), fits(true), fresh(false), carried(false), whole(false),
          finds(nullptr),
          leaves(nullptr), step_at(0), reader(nullptr), named_again(nullptr), done_step(false),
          settling(true), settled_until(0),
          culprit(culprit_path)
    {
    }

    void release()
    {
        if (leaves != nullptr && leaves != finds)
            close_file(leaves);
        if (finds != nullptr)
            close_file(finds);
        finds = leaves = nullptr;
    }

    // The record at at of the part in hand is as the uninterrupted run
    // leaves it (done), or needs the finishing run.
    void settle(int32_t at, bool done)
    {
        if (settling && !done) {
            settled_until = at;
            settling = false;
        }
    }

    // Ends the walk: this file is not as the interrupted run left it.
    bool refuse(const file_info* file)
    {
        strncpy(culprit, file->name, work_buffer_size - 1);
        culprit[work_buffer_size - 1] = '\0';
        fits = false;
        return false;
    }

    // Opens a file for the comparisons; false (refused) where it cannot.
    bool open_for_reading(file_info* file)
    {
        if (file->stream != nullptr || try_open_file(file, "rb"))
            return true;
        return refuse(file);
    }

    // The files of a step of the part in hand, as the interrupted run may
    // have left its file step: made or not. at_record: the position is one
    // of its data records, so the file step is made.
    bool check_redo_step(const file_step& step, const file_header& record, int32_t at,
                         bool at_record)
    {
        file_info* from = step.from != name_field::none ? look_up(name_in(record, step.from))
                                                        : nullptr;
        file_info* to = step.to != step.from && step.to != name_field::none
                            ? look_up(name_in(record, step.to))
                            : nullptr;
        finds = from;
        leaves = to != nullptr ? to : from;
        switch (step.action) {
        case file_action::in_place:
            return !from->missing || refuse(from);
        case file_action::copy:
            // A source of another size is copied all the same where an
            // earlier step changed it (the engine says so and passes over
            // the step's records); the walk's check saw the others.
            if (from->missing || (fresh && !has_size(from, record.size)))
                return refuse(from);
            // A copy is made afresh.
            settle(at, at_record);
            return !at_record || !to->missing || refuse(to);
        case file_action::create:
            finds = leaves;
            if (has_source(record) && fresh) {
                file_info* source = look_up(record.src_filename);
                bool sized = has_size(source, record.size);
                if (!sized)
                    refuse(source);
                close_file(source);
                if (!sized)
                    return false;
            }
            settle(at, at_record);
            return !at_record || !to->missing || refuse(to);
        case file_action::remove:
            settle(at, from->missing != 0);
            return true;
        case file_action::rename:
            // Made, or not: one of the two names holds the file. A removal
            // gives a file its old name back over an empty file.
            if (!from->missing && (to->missing || (kind == walk_kind::removal && !at_record &&
                                                   has_size(to, 0)))) {
                if (at_record)
                    return refuse(from);
                close_file(to);
                leaves = from;
            } else if (from->missing && !to->missing) {
                close_file(from);
                leaves = to;
            } else {
                return refuse(from->missing ? from : to);
            }
            settle(at, leaves == to);
            finds = leaves;
            return true;
        }
        return true;
    }

    // A step before the position, done: where no other step of the walk
    // names its files, they are as it left them, which the walk's check made
    // certain.
    bool check_done_step(const file_step& step, const file_header& record)
    {
        done_step = false;
        if (named_again == nullptr || !fresh)
            return true;
        uint32_t names[2];
        int read_only;
        int count = step_names(kind, record, names, &read_only);
        for (int i = 0; i < count; ++i)
            if (named_again->has(names[i]))
                return true;
        done_step = true;
        file_info* from = step.from != name_field::none ? look_up(name_in(record, step.from))
                                                        : nullptr;
        file_info* to = step.to != step.from && step.to != name_field::none
                            ? look_up(name_in(record, step.to))
                            : nullptr;
        finds = from;
        leaves = to != nullptr ? to : from;
        // What the step leaves: its file under the name it gives it, and
        // none under a name it takes away.
        bool gone = from != nullptr && to != nullptr && step.action != file_action::copy;
        if (step.action == file_action::remove || gone) {
            if (!from->missing)
                return refuse(from);
        }
        if (step.action == file_action::remove)
            return true;
        if (leaves->missing)
            return refuse(leaves);
        if (gone) {
            close_file(from);
            finds = leaves;
        } else if (step.action == file_action::create) {
            finds = leaves;
        }
        return true;
    }

    // A data record of a done step that check_done_step checks: the bytes
    // it wrote. (What a cut left, a record after it may have grown.)
    bool check_done_record(const data_header& record, int32_t data_at, const data_step& step,
                           bool alone)
    {
        done_step = done_step && !alone;
        if (!done_step || step.cuts || !open_for_reading(leaves))
            return fits;
        return step.writes == data_bytes::none ||
               compare_data(patch, leaves, record, data_at, step.writes) || refuse(leaves);
    }

    // An untouched step that finds its files as the walk's check saw them:
    // its source of its length, its new name free.
    bool check_untouched_step(const file_step& step, const file_header& record)
    {
        if (step.from != name_field::none) {
            finds = look_up(name_in(record, step.from));
            bool found = kind == walk_kind::apply ? has_size(finds, record.size) : !finds->missing;
            if (!found)
                return refuse(finds);
        }
        if (kind == walk_kind::apply && step.to != step.from) {
            file_info* made = look_up(name_in(record, step.to));
            bool free = made->missing != 0;
            if (!free) {
                refuse(made);
                close_file(made);
                return false;
            }
            close_file(made);
        }
        leaves = finds;
        return true;
    }

    bool on_file(file_header record, int32_t at)
    {
        release();
        bool begins = plan.begins_part(record);
        fresh = !plan.alone;
        step_at = at;
        const file_step& step = file_step_of(kind, record.type);
        carried = !data_passed_over(step, true, true);
        if (now == stage::before && at == position.step_at) {
            now = stage::in_hand;
            recorded = position.record_at != 0 || begins;
            if (!recorded)
                return false;
            return check_redo_step(step, record, at, position.record_at != 0);
        }
        if (now == stage::before)
            return step_passed_over(at, position.step_at) && check_done_step(step, record);
        if (now == stage::in_hand && begins)
            now = stage::untouched;
        if (now == stage::untouched) {
            settle(at, false);
            if (!whole)
                reader->redo_until = at;
            whole = true;
            return !fresh || check_untouched_step(step, record);
        }
        return check_redo_step(step, record, at, false);
    }

    // A data record of the part in hand, carried out or not, or in part.
    bool check_redo_record(const data_header& record, int32_t data_at, const data_step& step)
    {
        int32_t at = data_at - data_header_length;
        if (finds != leaves || step.compares == data_bytes::none) {
            settle(at, false);
            return step.compares == data_bytes::none || !open_for_reading(finds) ||
                   compare_data(patch, finds, record, data_at, step.compares) || refuse(finds);
        }
        if (!open_for_reading(leaves))
            return false;
        if (step.cuts) {
            int32_t size = file_size(leaves);
            settle(at, size == record.offset);
            return size == record.offset ||
                   (size > record.offset &&
                    compare_data(patch, leaves, record, data_at, step.compares)) ||
                   refuse(leaves);
        }
        data_bytes all;
        if (!holds_old_or_new(patch, leaves, record, data_at, &all))
            return refuse(leaves);
        settle(at, all == step.writes);
        return true;
    }

    bool on_data(const data_header& record, int32_t data_at)
    {
        bool alone = plan.stands_alone(record);
        int32_t at = data_at - data_header_length;
        const data_step& step = data_step_of(kind, record.type);
        if (now == stage::before && at >= position.step_at)
            return false;
        if (now == stage::before)
            return !carried || check_done_record(record, data_at, step, alone);
        if (finds == nullptr || !carried)
            return true;
        bool at_step = step_at == position.step_at && position.record_at != 0;
        if (now == stage::in_hand && at_step) {
            if (at < position.record_at)
                return true;
            if (at == position.record_at) {
                if (!alone)
                    return recorded = false;
                return check_length(record, step) && check_redo_record(record, data_at, step);
            }
        }
        if (now == stage::in_hand && alone) {
            now = stage::untouched;
            settle(at, false);
        }
        if (now == stage::in_hand)
            return check_redo_record(record, data_at, step);
        // A record of an untouched step compares what the check compared.
        if (!fresh || !whole || step.compares == data_bytes::none)
            return true;
        return !open_for_reading(finds) ||
               compare_data(patch, finds, record, data_at, step.compares) || refuse(finds);
    }

    // The file's length against the one that the position recorded: as it
    // was, or as the record's change leaves it, or on the way there.
    bool check_length(const data_header& record, const data_step& step)
    {
        if (!open_for_reading(leaves))
            return false;
        int32_t size = file_size(leaves);
        int32_t end = record.offset + record.size;
        bool fits_length = size == position.length || (step.cuts && size == record.offset) ||
                           (step.writes != data_bytes::none && size > position.length &&
                            size <= end);
        return fits_length || refuse(leaves);
    }
};


// A finishing run's check runs once: built for size, as the rest of the
// finishing run.
__attribute__((cold)) bool read_file_record(void* self, file_header record, int32_t at)
{
    return static_cast<position_check*>(self)->on_file(record, at);
}

__attribute__((cold)) bool read_data_record(void* self, const data_header& record,
                                            int32_t data_at)
{
    return static_cast<position_check*>(self)->on_data(record, data_at);
}

} // namespace

__attribute__((cold)) finish_point check_finish_point(const planned_walk& walk,
                                                      const walk_position& position,
                                                      const char* dir, char* culprit,
                                                      file_info* then_apply)
{
    position_check check(walk.patch, walk.kind, position, dir, culprit);
    // Steps before the position are done: which of their files no other
    // step names, so that they show what the step left.
    name_census census = {walk.kind, {nullptr, 0, 0, false}, {nullptr, 0, 0, false}};
    bool counts_names = position.step_at != patch_header_length;
    // One progress line for the walks over the patch and the apply after it.
    start_progress_line(walk.patch, counts_names ? 2 : 1, then_apply);
    if (counts_names) {
        walk_records(walk.patch, dir, census);
        check.named_again = &census.again;
        walk_progress_line(walk.patch);
    }
    record_reader reader = {&check, read_file_record, read_data_record, INT32_MAX, false};
    check.reader = &reader;
    bool met = check_finish_needs(walk.patch, walk.kind, dir, position.step_at, &reader,
                                  then_apply);
    end_progress_line();
    check.release();
    census.seen.release();
    census.again.release();
    if (!check.fits)
        return finish_point{finish_kind::no_fit, 0, 0, false};
    if (check.now == stage::before || !check.recorded)
        return finish_point{finish_kind::not_recorded, 0, 0, false};
    return finish_point{finish_kind::redo, reader.redo_until,
                        check.settling ? INT32_MAX : check.settled_until, met};
}
