#include "record_rules.h"

#include <stdlib.h>

#include "file_names.h"
#include "file_system.h"
#include "run_end.h"
#include "target_limits.h"

static const char same_file[] = "source and destination are the same file";

// The words before each reason, written once; the formats stay literals
// that the compiler checks against their values.
#define MALFORMED_AT "Malformed patchfile %s at offset %ld: "

void malformed(const file_info* patch, int32_t at, const char* reason)
{
    refuse_run(MALFORMED_AT "%s\n", patch->name, static_cast<long>(at), reason);
}

void malformed_value(const file_info* patch, int32_t at, const char* what, long value)
{
    refuse_run(MALFORMED_AT "%s %ld\n", patch->name, static_cast<long>(at), what, value);
}

// ---- The rules of each record, asked as it is read ------------------------

// A name field of a file record that must name a file.
__attribute__((cold)) static void check_name(const file_info* patch, const char* field, int32_t at,
                                             const char* empty_reason)
{
    char name[name_field_length + 1];
    get_filename(field, name);
    if (name[0] == '\0')
        malformed(patch, at, empty_reason);
    const char* fault = check_filename(name);
    if (fault == nullptr)
        fault = check_reserved_name(name);
    if (fault == nullptr && names_a_folder(name))
        fault = name_of_a_folder;
    if (fault == nullptr && check_name_shape(name, system_name_rules()) != nullptr)
        fault = name_cannot_be_held;
    if (fault != nullptr)
        malformed(patch, at, fault);
}

__attribute__((cold, noinline)) void check_file_record(const file_info* patch, int32_t at,
                                                       const file_header& record)
{
    if (record.type > file_add)
        malformed_value(patch, at, "file record type", record.type);
    // The fields that the record's type names, as its apply's step uses
    // them; an added file's source is named only where the record has one.
    const file_step& step = file_step_of(walk_kind::apply, record.type);
    if (has_source(record))
        check_name(patch, record.src_filename, at, "empty source name");
    if (step.to == name_field::destination)
        check_name(patch, record.dst_filename, at, "empty destination name");
    // A copy onto its own source would empty it, and taking the copy off
    // would delete the game's file.
    char src[name_field_length + 1];
    char dst[name_field_length + 1];
    get_filename(record.src_filename, src);
    get_filename(record.dst_filename, dst);
    if (step.from == name_field::source && step.to == name_field::destination &&
        names_same_file(src, dst, names_cut_to_8_3))
        malformed(patch, at, same_file);
}

__attribute__((cold, noinline)) void check_data_record(const file_info* patch, int32_t at,
                                                       const data_header& record,
                                                       uint8_t file_type)
{
    if (file_type == no_file_yet)
        malformed(patch, at, "data record before the first file record");
    if (record.type > data_truncate)
        malformed_value(patch, at, "data record type", record.type);
    if (record.size < 1)
        malformed_value(patch, at, "data record size", record.size);
    if (record.offset < 0)
        malformed(patch, at, "negative offset");
    if (record.offset > INT32_MAX - record.size)
        malformed(patch, at, "offset and size beyond 32 bits");
    // Both sides stay below 2^31: the header was read whole from a file of
    // the patch's verified length.
    int32_t left = recorded_size(patch) - (at + data_header_length);
    if (record.size > left || (record.type == data_replace && record.size > left - record.size))
        malformed(patch, at, past_the_end);
    if (file_type == file_add && record.type == data_replace)
        malformed(patch, at, "replace record under an added file");
    if (file_type == file_add && record.type == data_truncate)
        malformed(patch, at, "truncate record under an added file");
    // The data of one record is held in one block.
    if (record.size > max_transfer)
        malformed(patch, at, "too large for this system");
}

namespace {
// The files that no record may reach, whatever name it gives them: the
// patch files of the survey, the intent file and its draft.
struct reserved_files {
    file_identity* files;
    int count;
};
reserved_files reserved = {nullptr, 0};
} // namespace

__attribute__((cold)) void reserve_files(const char* dir, file_info* const* patches, int count)
{
    release_reserved_files();
    reserved.files = static_cast<file_identity*>(
        malloc(sizeof(file_identity) * static_cast<size_t>(count + 2)));
    if (reserved.files == nullptr)
        fatal_error(dir, not_enough_memory);
    char path[work_buffer_size];
    const char* const intent_names[] = {intent_name, intent_draft_name};
    for (const char* name : intent_names) {
        concat_path(path, dir, name);
        if (identify_file(path, &reserved.files[reserved.count], nullptr))
            ++reserved.count;
    }
    for (int i = 0; i < count; ++i)
        if (patches[i] != nullptr &&
            identify_file(patches[i]->path, &reserved.files[reserved.count], nullptr))
            ++reserved.count;
}

__attribute__((cold)) void release_reserved_files()
{
    free(reserved.files);
    reserved.files = nullptr;
    reserved.count = 0;
}

// Why dir/name may not be reached, or null: it is one of the reserved files,
// or a folder.
__attribute__((cold)) static const char* reach_fault(const char* dir, const char* name)
{
    char path[work_buffer_size];
    concat_path(path, dir, name);
    file_identity found;
    bool folder;
    if (!identify_file(path, &found, &folder))
        return nullptr;
    if (folder)
        return name_of_a_folder;
    for (int i = 0; i < reserved.count; ++i)
        if (same_identity(found, reserved.files[i]))
            return "name of a patch file or of the intent file";
    return nullptr;
}

__attribute__((cold, noinline)) void check_file_reach(const file_info* patch, const char* dir,
                                                      int32_t at, const file_header& record)
{
    char src[name_field_length + 1];
    char dst[name_field_length + 1];
    get_filename(record.src_filename, src);
    get_filename(record.dst_filename, dst);
    const char* fault = record.type != file_add ? reach_fault(dir, src) : nullptr;
    if (fault == nullptr && record.type != file_inplace)
        fault = reach_fault(dir, dst);
    if (fault == nullptr && (record.type == file_copy || record.type == file_rename) &&
        names_resolve_alike(dir, src, dst))
        fault = same_file;
    // A name that the system takes for another file's: taking the record
    // off would delete or rename that file.
    if (fault == nullptr && record.type != file_inplace && !name_holds_itself(dir, dst))
        fault = name_cannot_be_held;
    if (fault != nullptr)
        malformed(patch, at, fault);
}

