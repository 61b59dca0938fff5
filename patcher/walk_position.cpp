#include "walk_position.h"

#include <stdlib.h>
#include <string.h>

#include "engine_walk.h"
#include "file_names.h"
#include "record_bytes.h"

__attribute__((cold)) void name_set::clear()
{
    if (slots != nullptr)
        memset(slots, 0, sizeof(uint32_t) * static_cast<size_t>(room));
    count = 0;
    full = false;
}

// Hashes are stored plus one, so that 0 marks a free slot.
__attribute__((cold)) bool name_set::has(uint32_t hash) const
{
    if (full)
        return true;
    uint32_t key = hash | 1u;
    for (int32_t i = 0; i < room; ++i) {
        uint32_t slot = slots[(hash + static_cast<uint32_t>(i)) % static_cast<uint32_t>(room)];
        if (slot == key)
            return true;
        if (slot == 0)
            return false;
    }
    return false;
}

__attribute__((cold)) static void grow_set(name_set* set)
{
    int32_t wanted = set->room == 0 ? 64 : set->room * 2;
    size_t bytes = sizeof(uint32_t) * static_cast<size_t>(wanted);
    uint32_t* larger =
        wanted <= (1 << 20) ? static_cast<uint32_t*>(malloc(bytes)) : nullptr;
    if (larger == nullptr) {
        set->full = true;
        return;
    }
    memset(larger, 0, bytes);
    uint32_t* old = set->slots;
    int32_t old_room = set->room;
    set->slots = larger;
    set->room = wanted;
    set->count = 0;
    for (int32_t i = 0; i < old_room; ++i)
        if (old[i] != 0)
            set->add(old[i]);
    free(old);
}

__attribute__((cold)) void name_set::add(uint32_t hash)
{
    if (full || has(hash))
        return;
    if ((count + 1) * 4 > room * 3) {
        grow_set(this);
        if (full)
            return;
    }
    uint32_t key = hash | 1u;
    for (uint32_t i = hash % static_cast<uint32_t>(room);; i = (i + 1) % static_cast<uint32_t>(room))
        if (slots[i] == 0) {
            slots[i] = key;
            ++count;
            return;
        }
}

void name_set::release()
{
    free(slots);
    slots = nullptr;
    room = 0;
    count = 0;
}

position_plan::position_plan(walk_kind walk)
    : kind(walk), changed{nullptr, 0, 0, false}, named{nullptr, 0, 0, false}, alone(false),
      began(false), cut_type(walk == walk_kind::apply ? data_truncate : data_append), reach(0)
{
}

position_plan::~position_plan()
{
    changed.release();
    named.release();
}

__attribute__((cold)) static uint32_t hash_of(const file_header& record, name_field field)
{
    char name[name_field_length + 1];
    get_filename(name_in(record, field), name);
    return name_hash(name);
}

// Once per step, and the DOS program is short of room: built for size.
__attribute__((cold)) int step_names(walk_kind kind, const file_header& record, uint32_t names[2],
                                     int* read_only)
{
    const file_step& step = file_step_of(kind, record.type);
    int count = 0;
    *read_only = 0;
    if (step.action == file_action::copy || (step.from == name_field::none && has_source(record))) {
        names[count++] = hash_of(record, name_field::source);
        *read_only = 1;
    } else if (step.from != name_field::none) {
        names[count++] = hash_of(record, step.from);
    }
    if (step.to != name_field::none && step.to != step.from)
        names[count++] = hash_of(record, step.to);
    return count;
}

// Once per step, and the DOS program is short of room: built for size.
__attribute__((cold)) bool position_plan::begins_part(const file_header& record)
{
    uint32_t names[2] = {0, 0};
    int read_only;
    int count = step_names(kind, record, names, &read_only);
    bool fresh = true;
    bool shared = false;
    for (int i = 0; i < count; ++i) {
        fresh = fresh && !changed.has(names[i]);
        shared = shared || named.has(names[i]);
    }
    bool begins = !began || !fresh || alone || shared;
    began = true;
    if (begins)
        named.clear();
    for (int i = 0; i < count; ++i)
        named.add(names[i]);
    for (int i = read_only; i < count; ++i)
        changed.add(names[i]);
    alone = !fresh;
    reach = 0;
    return begins;
}

__attribute__((cold)) bool carry_data_alone(file_info* patch, file_info* finds, file_info* leaves,
                                            const data_header& record, int32_t data_at,
                                            const data_step& step, const char* dir,
                                            bool names_changed, walk_position position)
{
    if (step.compares != data_bytes::none &&
        !compare_data(patch, finds, record, data_at, step.compares))
        return true;
    commit_step(dir, leaves, names_changed);
    position.length = file_size(leaves);
    record_position(position);
    data_step change = {data_bytes::none, step.writes, step.cuts, false};
    return carry_data(patch, finds, leaves, record, data_at, change);
}

__attribute__((cold)) bool redo_data(file_info* patch, file_info* finds, file_info* leaves,
                                     const data_header& record, int32_t data_at,
                                     const data_step& step)
{
    if (finds == leaves && step.compares != data_bytes::none && step.writes != data_bytes::none) {
        data_bytes all;
        if (!holds_old_or_new(patch, leaves, record, data_at, &all))
            return true;
        // Bytes that are there already are not written again.
        if (all != step.writes)
            write_patch_bytes(patch, data_bytes_at(record, data_at, step.writes), leaves, record);
        return false;
    }
    if (finds == leaves && step.cuts && file_size(leaves) <= record.offset)
        return false;
    return carry_data(patch, finds, leaves, record, data_at, step);
}

__attribute__((cold)) bool position_walk::carry_recorded(file_info* finds, file_info* leaves,
                                                         const data_header& record,
                                                         int32_t data_at, const data_step& step,
                                                         bool alone, const char* dir)
{
    int32_t at = data_at - data_header_length;
    bool in_hand = redo != nullptr && step_at == redo->step_at && redo->record_at != 0;
    // The records before the one that a finishing run begins with were
    // carried out, and so, as the folder shows, were those before
    // settled_until.
    if (redoing && ((in_hand && at < redo->record_at) || at < settled_until))
        return false;
    if (alone && redoing && !(in_hand && at == redo->record_at))
        redoing = false;
    if (redoing)
        return redo_data(patch, finds, leaves, record, data_at, step);
    if (!alone || walk < 0)
        return carry_data(patch, finds, leaves, record, data_at, step);
    bool mismatch = carry_data_alone(patch, finds, leaves, record, data_at, step, dir,
                                     names_changed, walk_position{walk, step_at, at, 0});
    names_changed = false;
    return mismatch;
}
