/*
 * Loads and saves the tool's options as a fixed 8-byte record. Loading fills a record with
 * defaults, lays the file's bytes over them and decodes three of them; saving builds a fresh
 * record from the options and replaces the file's contents. Single bytes pass through one bounds
 * check. A failed file operation ends the program, so no result is returned for it.
 */
#include "cfg_record.h"

#include <stdio.h>
#include <string.h>

static const int record_size = static_cast<int>(sizeof(cfg_data));

enum : int {
    byte_unused = 0,
    byte_autosave = 1,
    byte_frame_limiter = 2,
    byte_status3 = 3,
    byte_cleared_flag = 4,
    byte_unused_too = 5,
};

static bool index_in_bounds(int index)
{
    if (index >= 0 && index < record_size)
        return true;
    printf("Index out of bounds\n");
    return false;
}

void set_defaults(cfg_data* data)
{
    static const unsigned char defaults[6] = {0, 0, 1, 2, 0, 0};
    memcpy(data->status, defaults, sizeof defaults);
}

int get_status(const cfg_data* data, int index)
{
    return index_in_bounds(index) ? data->status[index] : 0;
}

bool get_status_bool(const cfg_data* data, int index)
{
    return index_in_bounds(index) && data->status[index] == 1;
}

void set_status(cfg_data* data, int index, int value)
{
    if (index_in_bounds(index))
        data->status[index] = static_cast<unsigned char>(value & 0xFF);
}

void set_status_bool(cfg_data* data, int index, bool value)
{
    if (index_in_bounds(index))
        data->status[index] = value ? 1 : 0;
}

void get_cfg_data(file_info* file, cfg_data* data)
{
    if (file->missing)
        return;
    int32_t size = recorded_size(file);
    // A file of kind_too_large has its status zeroed, so its recorded size is 0 and only the kind
    // reveals it. file_error exits, so an oversized count never reaches the read.
    if (size > record_size || file->kind == kind_too_large)
        file_error(file, "Invalid file size");
    open_file(file, "rb");
    // A short file sets only its first bytes; the rest keep what they held.
    if (!read_from_file(file, data->status, size))
        file_error(file, could_not_read);
}

void save_cfg_data(file_info* file, const cfg_data* data)
{
    if (file->missing) {
        open_file(file, "w+b");
        // Clearing the mark sends a second save on this object to the reopen branch, as its stream
        // is now open.
        file->missing = 0;
    } else if (file->stream != nullptr) {
        reopen_file(file, "w+b");
    } else {
        open_file(file, "w+b");
    }
    write_to_file(file, data->status, record_size);
}

n2cfg get_n2cfg(file_info* file, bool defaults_only)
{
    cfg_data data;
    // Defaults go in first because a missing or short file leaves bytes unset: a file of 00 01
    // turns autosave on, while frame_limiter (on) and status3 (2) come from the defaults.
    set_defaults(&data);
    if (!defaults_only)
        get_cfg_data(file, &data);
    n2cfg options;
    options.status3 = get_status(&data, byte_status3);
    options.autosave = get_status_bool(&data, byte_autosave);
    options.frame_limiter = get_status_bool(&data, byte_frame_limiter);
    return options;
}

void save_n2cfg(file_info* file, n2cfg options)
{
    // Zeroed first, so that the reserved bytes 6 and 7 are written as 0.
    cfg_data data;
    memset(&data, 0, sizeof data);
    set_status(&data, byte_status3, options.status3);
    set_status(&data, byte_unused, 0);
    set_status_bool(&data, byte_autosave, options.autosave);
    set_status_bool(&data, byte_frame_limiter, options.frame_limiter);
    set_status_bool(&data, byte_cleared_flag, false);
    set_status(&data, byte_unused_too, 0);
    save_cfg_data(file, &data);
}
