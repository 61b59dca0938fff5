#include "interrupted_walk.h"

#include <stdlib.h>
#include <string.h>

#include "patch_format.h"
#include "target_limits.h"

// The points of a run of n steps are 0 to n: at point h the steps before h are
// done, those after it untouched, and step h (when h < n) in any state between.
// Every name that the run touches says at which points it could stand as it
// is: first by its length alone (0 for a file that is missing or empty, as the
// tools see files), then by the bytes of each data record where no other step
// changes them in between, and a copy by the bytes it shares with its source.
// A point that some name rules out is out.
//
// The lengths and the bytes are those of the uninterrupted run: a step that
// it passes over (a source of another size, a destination that is taken, a
// target that is missing) changes nothing. A step whose data records do not
// stand in ascending, disjoint order is judged by lengths alone.

namespace {

const int32_t no_end = INT32_MAX;
const int32_t view_chunk = work_buffer_size / 4;

struct run_name {
    char field[name_field_length + 1];
    int32_t initial; // its length when the run began
    int32_t current; // while the run is followed step by step
};

struct run_step {
    uint8_t walk;
    file_action action;
    bool skipped;
    bool regular;
    int32_t at;
    // Where the step's bytes stand before it (from) and after it (to): the
    // same name for a file patched in place; -1 for none.
    int from;
    int to;
    int32_t from_before, from_after;
    int32_t to_before, to_after;
    int32_t start_length;         // of `to` once its file step is done
    int32_t low, high;            // the lengths of `to` while the step runs
    int32_t write_from, write_to; // the range of `to` that its data records change
};

struct run_model {
    const planned_walk* walks;
    int walk_count;
    const char* dir;
    run_name* names = nullptr;
    int name_count = 0;
    int name_room = 0;
    run_step* steps = nullptr;
    int step_count = 0;
    int step_room = 0;
    // Per point: how many findings rule it out, and the name of the first.
    uint16_t* against = nullptr;
    int* first_culprit = nullptr;

    ~run_model()
    {
        free(names);
        free(steps);
        free(against);
        free(first_culprit);
        free(cursors);
    }

    template <class T> void grow(T*& array, int& room, int count)
    {
        if (count < room)
            return;
        int wanted = room == 0 ? 16 : room * 2;
        T* larger = static_cast<T*>(malloc(sizeof(T) * static_cast<size_t>(wanted)));
        if (larger == nullptr)
            fatal_error(dir, not_enough_memory);
        if (count > 0)
            memcpy(larger, array, sizeof(T) * static_cast<size_t>(count));
        free(array);
        array = larger;
        room = wanted;
    }

    // The name of the field, found or added. A name added takes the length
    // given: what the first record that names it expects of it.
    int name_of(const char* field, int32_t first_length)
    {
        char name[name_field_length + 1];
        get_filename(field, name);
        for (int i = 0; i < name_count; ++i)
            if (names_same_file(names[i].field, name, names_cut_to_8_3))
                return i;
        grow(names, name_room, name_count);
        run_name& added = names[name_count];
        memcpy(added.field, name, sizeof added.field);
        added.initial = added.current = first_length;
        return name_count++;
    }

    void rule_out(int point, int name)
    {
        if (against[point] == 0)
            first_culprit[point] = name;
        if (against[point] < UINT16_MAX)
            ++against[point];
    }

    // Where the ranges of a step's data records have been read up to, for
    // the question whether the step writes inside a range: the ranges asked
    // about while a step is checked come in ascending order, as do those of
    // a step whose records stand in order.
    struct step_cursor {
        int32_t next_at; // the next data record, or 0 before the first
        int32_t from, to;
        bool ended;
    };
    step_cursor* cursors = nullptr;

    void reset_cursors()
    {
        for (int k = 0; k < step_count; ++k)
            cursors[k] = step_cursor{0, 0, 0, false};
    }

    // Whether a data record of step k (in order) writes or cuts in [offset, end).
    bool writes_in(int k, int32_t offset, int32_t end)
    {
        const run_step& s = steps[k];
        step_cursor& c = cursors[k];
        file_info* patch = walks[s.walk].patch;
        walk_kind kind = walks[s.walk].kind;
        if (c.next_at == 0) {
            c.next_at = s.at + file_header_length;
            c.to = offset; // so that the first record is read
        }
        while (!c.ended && c.to <= offset) {
            // The step's own records: its file record, checked by the walk
            // that found the step, stands before them.
            patch_record record;
            record.file.type = file_inplace;
            read_record(patch, c.next_at, &record);
            if (record.kind != record_kind::data) {
                c.ended = true;
                break;
            }
            c.next_at = next_record_at(record);
            bool cuts = data_step_of(kind, record.data.type).cuts;
            c.from = record.data.offset;
            c.to = cuts ? no_end : record.data.offset + record.data.size;
        }
        return !c.ended && c.from < end;
    }

    // Whether step k changes bytes of name n in [offset, end), or whether it
    // is there at all.
    bool changes(int index, int n, int32_t offset, int32_t end)
    {
        const run_step& k = steps[index];
        if (k.skipped)
            return false;
        if (k.from == n && k.to != n && k.from_after != k.from_before)
            return true;
        if (k.to != n)
            return false;
        if (k.from != n || !k.regular)
            return true;
        return k.write_from < end && offset < k.write_to && writes_in(index, offset, end);
    }

    // The last step before j that changes the range, or -1.
    int changed_before(int j, int n, int32_t offset, int32_t end)
    {
        for (int k = j - 1; k >= 0; --k)
            if (changes(k, n, offset, end))
                return k;
        return -1;
    }

    // The first step after j that changes the range, or step_count + 1.
    int changed_after(int j, int n, int32_t offset, int32_t end)
    {
        for (int k = j + 1; k < step_count; ++k)
            if (changes(k, n, offset, end))
                return k;
        return step_count + 1;
    }

    void rule_out_between(int low, int high, int name)
    {
        for (int point = low + 1; point < high; ++point)
            rule_out(point, name);
    }
};

// The name of the model that a field of the record stands for, or -1.
int name_index(name_field field, int source, int destination)
{
    return field == name_field::source        ? source
           : field == name_field::destination ? destination
                                              : -1;
}

// Whether the walk compares or writes those bytes of a record.
bool uses(const data_step& rule, data_bytes bytes)
{
    return rule.compares == bytes || rule.writes == bytes;
}

// How the uninterrupted run carries out a step's data records: the file's
// length as it goes, and whether each record finds what it compares. A
// record that compares bytes which an earlier record of the step wrote, or
// bytes past the end of the file, is passed over as not matching.
struct step_tracker {
    walk_kind kind;
    int32_t length;
    int32_t written_to;

    step_tracker(walk_kind k, int32_t start) : kind(k), length(start), written_to(0) {}

    // True when the record is carried out.
    bool carry(const data_header& record)
    {
        const data_step& rule = data_step_of(kind, record.type);
        int32_t end = record.offset + record.size;
        if (rule.compares != data_bytes::none && (record.offset < written_to || end > length))
            return false;
        if (rule.cuts) {
            length = record.offset;
            return true;
        }
        if (end > length)
            length = end;
        if (end > written_to)
            written_to = end;
        return true;
    }
};

// Pass one: the steps of a walk, and the lengths that the uninterrupted run
// gives every name. With record set, the steps are kept; without, the walk
// only moves the names' lengths on (an apply followed to learn what the
// folder held before its removal).
struct step_builder {
    run_model& model;
    walk_kind kind;
    uint8_t walk;
    bool record;
    run_step step;
    bool have_step;
    step_tracker tracker; // of `to` while the step runs
    int32_t last_end;     // where the last data record ended, for the order rule

    step_builder(run_model& m, walk_kind k, int w, bool keep)
        : model(m), kind(k), walk(static_cast<uint8_t>(w)), record(keep), step(),
          have_step(false), tracker(k, 0), last_end(0)
    {
    }

    void end_step()
    {
        if (!have_step)
            return;
        have_step = false;
        if (!step.skipped) {
            if (step.to >= 0) {
                step.to_after = tracker.length;
                model.names[step.to].current = tracker.length;
            }
            if (step.from >= 0 && step.from != step.to) {
                model.names[step.from].current = step.from_after;
            }
        } else {
            step.to_after = step.to_before;
            step.low = step.high = step.to_before;
        }
        if (record) {
            model.grow(model.steps, model.step_room, model.step_count);
            model.steps[model.step_count++] = step;
        }
    }

    bool on_file(file_header header, int32_t at)
    {
        end_step();
        have_step = true;
        step = run_step{};
        const file_step& rule = file_step_of(kind, header.type);
        step.walk = walk;
        step.action = rule.action;
        step.at = at;
        step.regular = true;
        step.write_from = no_end;
        step.write_to = 0;
        last_end = 0;
        bool apply = kind == walk_kind::apply;
        // A source joins the model whenever the record names one, with the
        // length that the record expects of it; a destination where the step
        // uses it.
        int source = header.src_filename[0] != '\0'
                         ? model.name_of(header.src_filename, header.size)
                         : -1;
        int destination = rule.from == name_field::destination || rule.to == name_field::destination
                              ? model.name_of(header.dst_filename, 0)
                              : -1;
        step.from = name_index(rule.from, source, destination);
        step.to = name_index(rule.to, source, destination);
        step.from_before = step.from >= 0 ? model.names[step.from].current : 0;
        step.to_before = step.to >= 0 ? model.names[step.to].current : 0;
        // An apply passes over a step whose source has another length or
        // whose new name is taken; a removal one whose file is not there.
        if (apply)
            step.skipped = (source >= 0 && model.names[source].current != header.size) ||
                           (destination >= 0 && model.names[destination].current != 0);
        else
            step.skipped = step.from_before == 0;
        // A copy keeps its source; a rename and a deletion leave no file.
        step.from_after = rule.action == file_action::copy ? step.from_before : 0;
        // The bytes of the file made or renamed, before its data records: an
        // added file's start from nothing.
        bool added = file_step_of(walk_kind::apply, header.type).action == file_action::create;
        int32_t length = step.to == step.from || !added ? step.from_before : 0;
        step.start_length = length;
        tracker = step_tracker(kind, length);
        step.low = step.high = length;
        if (step.to >= 0 && step.to != step.from) {
            // A file made anew may be anywhere from nothing to its length.
            step.low = 0;
            if (step.to_before > step.high)
                step.high = step.to_before;
        }
        return true;
    }

    bool on_data(const data_header& data, int32_t)
    {
        if (step.skipped || step.to < 0)
            return true;
        // A record that the run passes over as not matching changes nothing.
        if (!tracker.carry(data))
            return true;
        if (data.offset < last_end)
            step.regular = false;
        bool cuts = data_step_of(kind, data.type).cuts;
        int32_t end = data.offset + data.size;
        last_end = cuts ? data.offset : end;
        if (data.offset < step.write_from)
            step.write_from = data.offset;
        int32_t reach = cuts ? no_end : end;
        if (reach > step.write_to)
            step.write_to = reach;
        if (tracker.length < step.low)
            step.low = tracker.length;
        if (tracker.length > step.high)
            step.high = tracker.length;
        return true;
    }
};

void walk_steps(run_model& model, int walk, walk_kind kind, bool record)
{
    file_info* patch = model.walks[walk].patch;
    step_builder builder(model, kind, walk, record);
    walk_records(patch, model.dir, builder);
    builder.end_step();
}

// The game file of a name, looked up once per step that reads it.
struct name_file {
    walk_paths paths;
    int name = -1;
    file_info* file = nullptr;

    explicit name_file(const char* dir) : paths(dir) {}
    ~name_file() { release(); }

    void release()
    {
        if (file != nullptr)
            close_file(file);
        file = nullptr;
        name = -1;
    }

    // Open for reading, or null when missing or empty.
    file_info* of(const run_model& model, int n)
    {
        if (n == name)
            return file;
        release();
        name = n;
        file = paths.look_up(model.names[n].field);
        if (file->missing) {
            close_file(file);
            file = nullptr;
        } else {
            open_file(file, "rb");
        }
        return file;
    }
};

// What a file holds in a data record's range, read once: the whole of the
// record's old bytes, the whole of its new bytes, and whether each byte is
// one of the two (old_at or new_at is -1 where the record has none).
struct range_view {
    bool whole_old;
    bool whole_new;
    bool either;
};

range_view view_range(file_info* patch, file_info* file, const data_header& record,
                      int32_t old_at, int32_t new_at)
{
    range_view view = {old_at >= 0, new_at >= 0, true};
    if (file == nullptr || recorded_size(file) < record.offset ||
        recorded_size(file) - record.offset < record.size)
        return range_view{false, false, false};
    unsigned char found_read[view_chunk];
    unsigned char old_bytes[view_chunk];
    unsigned char new_read[view_chunk];
    for (int32_t done = 0; done < record.size;) {
        int32_t part = record.size - done < view_chunk ? record.size - done : view_chunk;
        seek_through_file(file, record.offset + done, SEEK_SET);
        const unsigned char* found = read_in_place(file, found_read, part);
        if (found == nullptr)
            return range_view{false, false, false};
        // The old bytes are copied: the read of the new ones may move the
        // patch's window.
        if (old_at >= 0) {
            move_patch_to(patch, old_at + done);
            read_from_file(patch, old_bytes, part);
            view.whole_old = view.whole_old && memcmp(found, old_bytes, part) == 0;
        }
        const unsigned char* new_bytes = new_read;
        if (new_at >= 0) {
            move_patch_to(patch, new_at + done);
            const unsigned char* held = read_in_place(patch, new_read, part);
            // A short read leaves what it found at the start of the buffer.
            new_bytes = held != nullptr ? held : new_read;
            view.whole_new = view.whole_new && memcmp(found, new_bytes, part) == 0;
        }
        for (int32_t i = 0; view.either && i < part; ++i)
            view.either = (old_at >= 0 && found[i] == old_bytes[i]) ||
                          (new_at >= 0 && found[i] == new_bytes[i]);
        done += part;
    }
    return view;
}

// Whether two files hold the same bytes in [from, to).
bool same_bytes(file_info* a, file_info* b, int32_t from, int32_t to)
{
    if (from >= to)
        return true;
    if (a == nullptr || b == nullptr || recorded_size(a) < to || recorded_size(b) < to)
        return false;
    unsigned char first[view_chunk];
    unsigned char second[view_chunk];
    for (int32_t at = from; at < to;) {
        int32_t part = to - at < view_chunk ? to - at : view_chunk;
        seek_through_file(a, at, SEEK_SET);
        seek_through_file(b, at, SEEK_SET);
        if (!read_from_file(a, first, part) || !read_from_file(b, second, part) ||
            memcmp(first, second, part) != 0)
            return false;
        at += part;
    }
    return true;
}

// Pass three: the bytes of every data record, and of every copy.
struct byte_checker {
    run_model& model;
    file_info* patch;
    walk_kind kind;
    int index; // the step in hand
    step_tracker tracker;
    name_file from_file;
    name_file to_file;
    name_file moved_file; // a copy's source under the name a later rename gives it
    int32_t copied_to; // a copy: its bytes below this come from the source
    int32_t gap_from;  // a copy: where the bytes shared with the source go on

    byte_checker(run_model& m, file_info* p, walk_kind k, int first, const char* dir)
        : model(m), patch(p), kind(k), index(first - 1), tracker(k, 0), from_file(dir),
          to_file(dir), moved_file(dir), copied_to(0), gap_from(0)
    {
    }

    const run_step& step() const { return model.steps[index]; }

    bool copy_in_hand() const
    {
        const run_step& s = step();
        return s.action == file_action::copy && !s.skipped && s.regular;
    }

    // A copy done holds its source's bytes between its data records, as long
    // as neither file changes there afterwards.
    void check_copied(int32_t to)
    {
        if (to > copied_to)
            to = copied_to;
        if (gap_from >= to)
            return;
        const run_step& s = step();
        int until = model.changed_after(index, s.to, gap_from, to);
        int source_until = model.changed_after(index, s.from, gap_from, to);
        // A rename of the source moves its bytes whole: while it is in hand
        // they stand under one of the two names.
        file_info* source = from_file.of(model, s.from);
        if (source_until < model.step_count && source_until < until) {
            const run_step& moved = model.steps[source_until];
            if (moved.action == file_action::rename && moved.walk == s.walk && moved.from == s.from &&
                moved.to >= 0 && moved.write_from >= to) {
                if (source == nullptr)
                    source = moved_file.of(model, moved.to);
                ++source_until;
            }
        }
        bool source_first = source_until < until;
        if (source_first)
            until = source_until;
        if (until > index + 1 && !same_bytes(source, to_file.of(model, s.to), gap_from, to))
            model.rule_out_between(index, until, s.to);
        if (source_first && until < model.step_count)
            check_copied_beside(model.steps[until], source, gap_from, to, until);
    }

    // While the step that changes the copy's source next is in hand (at
    // point changing), the source holds its bytes as before outside the range
    // that step writes, under its name or the one the step renames it to; so
    // does the copy, which no step has changed since.
    __attribute__((cold)) void check_copied_beside(const run_step& next, file_info* source,
                                                   int32_t from, int32_t to, int changing)
    {
        const run_step& s = step();
        if (next.walk != s.walk || next.from != s.from ||
            (next.action != file_action::in_place && next.action != file_action::rename))
            return;
        if (source == nullptr && next.action == file_action::rename && next.to >= 0)
            source = moved_file.of(model, next.to);
        file_info* copy = to_file.of(model, s.to);
        int32_t before = next.write_from < to ? next.write_from : to;
        int32_t after = next.write_to > from ? next.write_to : from;
        if (!same_bytes(source, copy, from, before) || !same_bytes(source, copy, after, to))
            model.rule_out_between(index, changing + 1, s.to);
    }

    void end_step()
    {
        if (index >= 0 && copy_in_hand())
            check_copied(no_end);
        from_file.release();
        to_file.release();
        moved_file.release();
    }

    bool on_file(file_header, int32_t)
    {
        end_step();
        ++index;
        model.reset_cursors();
        const run_step& s = step();
        tracker = step_tracker(kind, s.start_length);
        copied_to = s.from_before;
        gap_from = 0;
        return true;
    }

    bool on_data(const data_header& data, int32_t data_at)
    {
        const run_step& s = step();
        bool carried = tracker.carry(data);
        if (s.skipped || !s.regular)
            return true;
        const data_step& rule = data_step_of(kind, data.type);
        int32_t end = data.offset + data.size;
        if (copy_in_hand()) {
            check_copied(data.offset);
            if (rule.cuts && data.offset < copied_to)
                copied_to = data.offset;
            if (end > gap_from)
                gap_from = end;
        }
        if (!carried)
            return true;
        int32_t old_at = uses(rule, data_bytes::old_bytes) ? old_data_at(data, data_at) : -1;
        int32_t new_at = uses(rule, data_bytes::new_bytes) ? new_data_at(data, data_at) : -1;
        range_view in_from = {false, false, false};
        if (s.from >= 0)
            in_from = view_range(patch, from_file.of(model, s.from), data, old_at, new_at);
        range_view in_to = in_from;
        if (s.to >= 0 && s.to != s.from)
            in_to = view_range(patch, to_file.of(model, s.to), data, old_at, new_at);

        // Untouched: the bytes the step will find, where it finds them.
        bool old_first = rule.compares == data_bytes::old_bytes;
        if (rule.compares != data_bytes::none && s.from >= 0) {
            int since = model.changed_before(index, s.from, data.offset, end);
            if (since < index - 1 && !(old_first ? in_from.whole_old : in_from.whole_new))
                model.rule_out_between(since, index, s.from);
        }
        // Done: the bytes the step leaves.
        bool new_left = rule.writes == data_bytes::new_bytes;
        if (rule.writes != data_bytes::none && s.to >= 0) {
            int until = model.changed_after(index, s.to, data.offset, end);
            if (until > index + 1 && !(new_left ? in_to.whole_new : in_to.whole_old))
                model.rule_out_between(index, until, s.to);
        }
        // In hand: a replace in place, written in part, holds old or new bytes.
        bool rewrites = rule.compares != data_bytes::none && rule.writes != data_bytes::none;
        if (rewrites && s.from == s.to && s.from >= 0 &&
            end <= s.start_length &&
            model.changed_before(index, s.from, data.offset, end) < 0 && !in_from.either)
            model.rule_out(index, s.from);
        return true;
    }
};

// Pass two: each name's length at every point.
void check_lengths(run_model& model)
{
    walk_paths paths(model.dir);
    for (int n = 0; n < model.name_count; ++n) {
        file_info* file = paths.look_up(model.names[n].field);
        // A file too large, or what is not a file, has no length that a
        // point of the run can give it.
        int32_t actual = has_size(file, recorded_size(file)) ? recorded_size(file) : -1;
        close_file(file);
        int32_t expected = model.names[n].initial;
        for (int h = 0; h <= model.step_count; ++h) {
            const run_step* s = h < model.step_count ? &model.steps[h] : nullptr;
            bool touches = s != nullptr && !s->skipped && (s->from == n || s->to == n);
            bool fits;
            if (!touches) {
                fits = actual == expected;
            } else if (s->to == n) {
                fits = actual == s->to_before || (actual >= s->low && actual <= s->high);
            } else {
                // A rename that did not reach the disk leaves the file under
                // its old name, with what of the step's writes did.
                fits = actual == s->from_before || actual == s->from_after ||
                       (s->action == file_action::rename && actual >= s->low && actual <= s->high);
            }
            if (!fits)
                model.rule_out(h, n);
            if (touches)
                expected = s->to == n ? s->to_after : s->from_after;
        }
    }
}

} // namespace

__attribute__((cold)) finish_point find_finish_point(const planned_walk* walks, int count, const char* dir,
                               char* culprit)
{
    run_model model;
    model.walks = walks;
    model.walk_count = count;
    model.dir = dir;
    // A removal starts from its patch applied: the names take the lengths
    // that the apply gives them, from the lengths it expects.
    for (int w = 0; w < count; ++w) {
        if (walks[w].kind == walk_kind::removal) {
            walk_steps(model, w, walk_kind::apply, false);
            for (int n = 0; n < model.name_count; ++n)
                model.names[n].initial = model.names[n].current;
        }
        walk_steps(model, w, walks[w].kind, true);
    }
    size_t points = static_cast<size_t>(model.step_count) + 1;
    model.against = static_cast<uint16_t*>(malloc(points * sizeof(uint16_t)));
    model.first_culprit = static_cast<int*>(malloc(points * sizeof(int)));
    model.cursors = static_cast<run_model::step_cursor*>(malloc(points * sizeof(run_model::step_cursor)));
    if (model.against == nullptr || model.first_culprit == nullptr || model.cursors == nullptr)
        fatal_error(dir, not_enough_memory);
    memset(model.against, 0, points * sizeof(uint16_t));
    memset(model.first_culprit, 0, points * sizeof(int));

    check_lengths(model);
    int first = 0;
    for (int w = 0; w < count; ++w) {
        file_info* patch = walks[w].patch;
        byte_checker checker(model, patch, walks[w].kind, first, dir);
        walk_records(patch, dir, checker);
        checker.end_step();
        while (first < model.step_count && model.steps[first].walk == w)
            ++first;
    }

    // The latest point that nothing rules out; failing that, the latest of
    // those that the fewest findings rule out names the file.
    int best = -1;
    for (int h = model.step_count; h >= 0 && best < 0; --h)
        if (model.against[h] == 0)
            best = h;
    if (best < 0) {
        int closest = model.step_count;
        for (int h = model.step_count; h >= 0; --h)
            if (model.against[h] < model.against[closest])
                closest = h;
        walk_paths paths(dir);
        file_info* file = paths.look_up(model.names[model.first_culprit[closest]].field);
        strncpy(culprit, file->name, work_buffer_size - 1);
        culprit[work_buffer_size - 1] = '\0';
        close_file(file);
        return finish_point{finish_kind::no_fit, 0, 0};
    }
    if (best == model.step_count)
        return finish_point{finish_kind::finished, 0, 0};
    const run_step& step = model.steps[best];
    return finish_point{finish_kind::redo, step.walk, step.at};
}
