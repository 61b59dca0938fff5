#include "interrupted_walk.h"

#include <string.h>

#include "patch_format.h"
#include "target_limits.h"

// The shape rules. A walk is a sequence of steps: each file record's file
// step (open, copy, rename, create; undone: rename back, delete) and then its
// data records. For each step the folder shows whether it is in the state
// before the point of an interrupted walk or in the state after it:
//
//   step           carried out (apply) / still applied     untouched / undone
//   in place       the source is there                     the source has its old size
//   copy           the copy is there                       no copy, the source has its old size
//   rename         new name there, old name gone           old name there with its old size, new gone
//   add            (nothing to see)                        no added file
//   replace        the new bytes at the offset             the old bytes at the offset
//   append         the new bytes at the offset             apply: nothing to see; removal: not the new bytes
//   truncate       not the whole cut-off tail at offset    the whole tail at the offset
//
// and, at the end of each file record, the length: a file wholly carried out
// has the length that its records give it, a file wholly untouched or undone
// its old length, and in an apply the file that holds the point the length
// at the point. A torn step is one write cut short: a replace whose bytes
// are each old or new (and not all of one kind), an append of which a first
// part stands at the end of the file, a copy that is a first part of its
// source, and in a removal a truncated tail of which a first part has been
// written back. A cut, a rename, a delete and the creation of a file are
// whole or not done at all.
//
// Records on one file change disjoint byte ranges, as patch writers make
// them, except for a cut and an append at the end of the file; a patch whose
// later records hide what earlier ones did is seen as matching no shape,
// which leaves the run as it always was. A resumed apply makes a torn copy
// afresh from its start; every other point is resumed where it lies, a torn
// record written whole.

namespace {

// What a target holds in the byte range of a data record, read once and
// compared with both the record's old and its new bytes.
struct range_view {
    int32_t available; // bytes of the range that lie inside the target
    int32_t old_run;   // leading available bytes equal to the old bytes
    int32_t new_run;   // leading available bytes equal to the new bytes
    bool either;       // every available byte equals the old or the new byte there
};

const int32_t view_chunk = work_buffer_size / 4;

// How many of the first count bytes of found and expected agree, from the start.
int32_t common_run(const unsigned char* found, const unsigned char* expected, int32_t count)
{
    int32_t run = 0;
    while (run < count && found[run] == expected[run])
        ++run;
    return run;
}

range_view view_range(file_info* patch, const data_header& record, int32_t data_at,
                      file_info* target)
{
    range_view view = {0, 0, 0, true};
    if (target == nullptr || record.offset >= recorded_size(target))
        return view;
    int32_t left = recorded_size(target) - record.offset;
    view.available = left < record.size ? left : record.size;
    bool has_old = record.type != data_append;
    bool has_new = record.type != data_truncate;
    bool old_going = has_old;
    bool new_going = has_new;
    unsigned char found[view_chunk];
    // The old bytes, and behind them the new ones: a replace record whose
    // data fits one chunk holds them just so, and they come in one read.
    unsigned char expected[2 * view_chunk];
    unsigned char* old_bytes = expected;
    unsigned char* new_bytes = has_old ? expected + view_chunk : expected;
    for (int32_t done = 0; done < view.available && (old_going || new_going || view.either);) {
        int32_t count = view.available - done < view_chunk ? view.available - done : view_chunk;
        seek_through_file(target, record.offset + done, SEEK_SET);
        if (!read_from_file(target, found, count)) {
            // The file is shorter than its status said: what is not there
            // matches nothing, and the range is no longer whole.
            view.available = done;
            break;
        }
        if (has_old && has_new && count == record.size) {
            new_bytes = expected + count;
            move_patch_to(patch, old_data_at(record, data_at));
            read_from_file(patch, expected, 2 * count);
        } else {
            if (has_old) {
                move_patch_to(patch, old_data_at(record, data_at) + done);
                read_from_file(patch, old_bytes, count);
            }
            if (has_new) {
                move_patch_to(patch, new_data_at(record, data_at) + done);
                read_from_file(patch, new_bytes, count);
            }
        }
        // The leading runs first; a byte behind both of them must be the
        // old or the new byte there.
        int32_t old_here = old_going ? common_run(found, old_bytes, count) : 0;
        int32_t new_here = new_going ? common_run(found, new_bytes, count) : 0;
        view.old_run += old_here;
        view.new_run += new_here;
        old_going = old_going && old_here == count;
        new_going = new_going && new_here == count;
        for (int32_t i = old_here > new_here ? old_here : new_here; view.either && i < count;
             ++i)
            view.either = (has_old && found[i] == old_bytes[i]) ||
                          (has_new && found[i] == new_bytes[i]);
        done += count;
    }
    return view;
}

bool whole_old(const range_view& view, const data_header& record)
{
    return view.available == record.size && view.old_run == record.size;
}

bool whole_new(const range_view& view, const data_header& record)
{
    return view.available == record.size && view.new_run == record.size;
}

bool torn_replace(const range_view& view, const data_header& record)
{
    return view.available == record.size && view.either && !whole_old(view, record) &&
           !whole_new(view, record);
}

int32_t length_of(file_info* file)
{
    return file != nullptr ? recorded_size(file) : 0;
}

// One shape, followed through the steps: the branch still before the point,
// and the branches past it, one for each point at which the folder could
// have been left. Branches whose points lie in earlier file records see the
// rest of the walk alike; of those only the one with the latest point is
// kept (the steps between two such points look the same either way).
struct after_branch {
    bool alive;
    bool seen;            // a step before the point showed the before state for certain
    resume_point point;
    bool point_in_file;   // the point is a data record of the current file record
    int32_t point_length; // apply: the length of that file at the point
};

const int branch_count = 4;

struct shape_machine {
    bool before;      // every step so far shows the state before the point
    bool before_seen; // one of them showed it for certain
    after_branch after[branch_count];

    // before_ok: the step fits the before state; in_file_ok, earlier_ok: it
    // fits the state after the point, for a point in this file record or in
    // an earlier one; enter_ok, enter_torn: the point can lie at this step,
    // in the state after it or torn.
    void advance(bool before_ok, bool in_file_ok, bool earlier_ok, bool enter_ok, bool enter_torn,
                 resume_point at, bool data, int32_t length)
    {
        bool could_enter = before && (enter_ok || enter_torn);
        for (after_branch& branch : after) {
            branch.alive = branch.alive && (branch.point_in_file ? in_file_ok : earlier_ok);
            if (!data)
                branch.point_in_file = false;
        }
        if (!data)
            keep_latest_earlier();
        if (could_enter) {
            after_branch& slot = free_slot();
            slot = after_branch{true, before_seen, at, data, length};
            slot.point.torn = !enter_ok;
        }
        before = before && before_ok;
        if (before && !enter_ok)
            before_seen = true;
    }

    // Of the branches whose points lie in earlier file records, the latest.
    void keep_latest_earlier()
    {
        after_branch* latest = nullptr;
        for (after_branch& branch : after) {
            if (!branch.alive || branch.point_in_file)
                continue;
            if (latest != nullptr && latest->point.at > branch.point.at) {
                branch.alive = false;
            } else {
                if (latest != nullptr)
                    latest->alive = false;
                latest = &branch;
            }
        }
    }

    // A dead branch, or else the one with the earliest point.
    after_branch& free_slot()
    {
        after_branch* slot = &after[0];
        for (after_branch& branch : after) {
            if (!branch.alive)
                return branch;
            if (branch.point.at < slot->point.at)
                slot = &branch;
        }
        return *slot;
    }

    bool any_after() const
    {
        for (const after_branch& branch : after)
            if (branch.alive)
                return true;
        return false;
    }

    // The found point: the latest of the live branches that show a change.
    const after_branch* found() const
    {
        if (before)
            return nullptr;
        const after_branch* best = nullptr;
        for (const after_branch& branch : after)
            if (branch.alive && (branch.seen || branch.point.torn) &&
                (best == nullptr || branch.point.at > best->point.at))
                best = &branch;
        return best;
    }
};

struct shape_walk : walk_paths {
    file_info* patch;
    file_header file;
    int32_t file_at;
    bool have_file;
    file_info* source;      // present (not missing) and open for reading, or null
    file_info* destination; // the same
    int32_t sim;            // the file's length once its records so far are carried out
    int32_t cut_from;       // the tail cut off by the file record's latest truncation
    int32_t cut_to;
    shape_machine apply;
    shape_machine removal;
    bool unapplied; // every test of is_patch_unapplied passed so far

    shape_walk(file_info* patch_file, const char* directory)
        : walk_paths(directory), patch(patch_file), file(), file_at(0), have_file(false),
          source(nullptr), destination(nullptr), sim(0), cut_from(0), cut_to(0), apply(),
          removal(), unapplied(true)
    {
        apply.before = removal.before = true;
    }

    // Where the data records' bytes are while the file step is not done, and
    // once it is.
    file_info* old_target() const { return file.type == file_add ? nullptr : source; }
    file_info* new_target() const { return file.type == file_inplace ? source : destination; }

    file_info* present(const char* field)
    {
        file_info* found = look_up(field);
        if (found->missing) {
            close_file(found);
            return nullptr;
        }
        open_file(found, "rb");
        return found;
    }

    void release()
    {
        if (source != nullptr)
            close_file(source);
        if (destination != nullptr)
            close_file(destination);
        source = destination = nullptr;
    }

    // The length rules at the end of a file record.
    void end_file()
    {
        if (!have_file)
            return;
        if (apply.before && length_of(new_target()) != sim)
            apply.before = false;
        for (after_branch& branch : apply.after)
            if (branch.point_in_file && length_of(new_target()) != branch.point_length)
                branch.alive = false;
        bool keeps_source = file.type == file_inplace || file.type == file_rename;
        if (removal.before && keeps_source && length_of(old_target()) != file.size)
            removal.before = false;
        for (after_branch& branch : removal.after)
            if (!branch.point_in_file && length_of(new_target()) != sim)
                branch.alive = false;
        release();
    }

    // True when the copy holds a first part of the source, shorter than it.
    bool copy_is_torn()
    {
        if (source == nullptr || destination == nullptr ||
            recorded_size(destination) >= file.size || recorded_size(source) != file.size)
            return false;
        unsigned char copied[view_chunk];
        unsigned char original[view_chunk];
        int32_t length = recorded_size(destination);
        seek_through_file(source, 0, SEEK_SET);
        seek_through_file(destination, 0, SEEK_SET);
        for (int32_t done = 0; done < length;) {
            int32_t count = length - done < view_chunk ? length - done : view_chunk;
            if (!read_from_file(destination, copied, count) ||
                !read_from_file(source, original, count) || memcmp(copied, original, count) != 0)
                return false;
            done += count;
        }
        return true;
    }

    bool on_file(file_header record, int32_t at)
    {
        end_file();
        file = record;
        file_at = at;
        have_file = true;
        int32_t source_size = 0;
        if (record.src_filename[0] != '\0') {
            source = present(record.src_filename);
            source_size = length_of(source);
        }
        if (record.type != file_inplace)
            destination = present(record.dst_filename);
        sim = record.type == file_add ? 0 : record.size;
        cut_from = cut_to = 0;

        bool has_source = source != nullptr;
        bool has_copy = destination != nullptr;
        // A missing source of size 0 is left to is_patch_unapplied, which
        // reports it as it always has.
        if ((record.src_filename[0] != '\0' && (!has_source || source_size != record.size)) ||
            has_copy)
            unapplied = false;
        bool old_size = record.type == file_add || source_size == record.size;
        bool done = false;
        bool untouched = false;
        bool undone = false;
        switch (record.type) {
        case file_inplace:
            // Undone, its length is tested at the end of the file record.
            done = undone = has_source;
            untouched = old_size;
            break;
        case file_copy:
            done = has_copy;
            untouched = undone = !has_copy && old_size;
            break;
        case file_rename:
            done = has_copy && !has_source;
            undone = !has_copy && has_source;
            untouched = undone && old_size;
            break;
        case file_add:
            done = true;
            untouched = undone = !has_copy;
            break;
        }
        bool applied = record.type == file_add ? has_copy : done;
        bool torn = record.type == file_copy && copy_is_torn();
        resume_point here = {at, at, false};
        apply.advance(done, untouched, untouched, untouched, torn, here, false, 0);
        removal.advance(undone, applied, applied, applied, false, here, false, 0);
        return true;
    }

    bool on_data(data_header record, int32_t data_at)
    {
        resume_point here = {file_at, data_at - data_header_length, false};
        // Each target's bytes are read once.
        range_view in_old = view_range(patch, record, data_at, old_target());
        range_view in_new = new_target() == old_target()
                                ? in_old
                                : view_range(patch, record, data_at, new_target());
        bool cut = record.type == data_truncate;
        bool appends = record.type == data_append;
        bool replaces = record.type == data_replace;
        bool new_in_new = whole_new(in_new, record);
        bool old_in_new = whole_old(in_new, record);
        bool new_in_old = whole_new(in_old, record);
        bool old_in_old = whole_old(in_old, record);

        // The apply: carried out in the new target; untouched in the old one,
        // or in the new one once the point lies in this file record. What an
        // append leaves untouched is not to be seen.
        bool done = cut ? !old_in_new : new_in_new;
        bool torn = replaces ? torn_replace(in_new, record)
                             : appends && in_new.available > 0 &&
                                   in_new.available < record.size &&
                                   in_new.new_run == in_new.available;
        int32_t point_length = torn && appends ? length_of(new_target()) : sim;
        apply.advance(done, appends || old_in_new, appends || old_in_old, appends || old_in_new,
                      torn, here, true, point_length);

        // The removal: undone in the old target, still applied in the new
        // one, or in the old one once the point lies in this file record. A
        // copy or an added file has nothing to undo in its data records: it
        // is deleted whole. A tail that a truncation of this file cut off and
        // the removal wrote back (whole or in part) covers what was appended
        // there, which the removal then finds not matching.
        bool in_place = file.type == file_inplace || file.type == file_rename;
        bool under_tail = record.offset < cut_to && cut_from < record.offset + record.size;
        bool undone = !in_place || (appends ? !new_in_old : old_in_old);
        bool applied_old = cut ? !old_in_old : new_in_old || (appends && under_tail);
        bool torn_back = replaces ? torn_replace(in_old, record)
                                  : cut && !old_in_old && in_old.old_run > 0;
        if (file.type != file_add && !appends && !old_in_old)
            unapplied = false;
        removal.advance(undone, applied_old, done, in_place && applied_old, in_place && torn_back,
                        here, true, 0);
        if (cut) {
            cut_from = record.offset;
            cut_to = record.offset + record.size;
        }

        // The length the file has once this record is carried out.
        int32_t end = record.offset + record.size;
        if (record.type == data_truncate)
            sim = record.offset;
        else if (end > sim)
            sim = end;
        return unapplied || apply.before || apply.any_after() || removal.before ||
               removal.any_after();
    }
};

} // namespace

interrupted_walk find_interrupted_walk(file_info* patch, const char* dir)
{
    shape_walk walk(patch, dir);
    walk_records(patch, walk);
    walk.end_file();
    walk.release();
    interrupted_walk result = {walk_kind::none, {0, 0, false}, walk.unapplied};
    if (const after_branch* point = walk.apply.found())
        result = {walk_kind::apply, point->point, false};
    else if (const after_branch* back = walk.removal.found())
        result = {walk_kind::removal, back->point, false};
    return result;
}
