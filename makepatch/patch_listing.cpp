// The records of a patch as patcher reports them (--list).
#include "patch_listing.h"

#include <stdio.h>

#include "apply_engine.h"
#include "decimal_text.h"
#include "file_access.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "progress_words.h"
#include "record_walk.h"

// Opens the patch and checks it as patcher does in the current folder.
static void open_checked(file_info* patch)
{
    open_file(patch, "rb");
    verify_patch_header(patch);
    validate_patch(patch, ".");
}

namespace {

struct record_lister {
    int files;
    int data;

    bool on_file(file_header record, int32_t)
    {
        print_file_line(walk_kind::apply, record);
        ++files;
        return true;
    }

    bool on_data(const data_header& record, int32_t)
    {
        print_data_words(walk_kind::apply, record);
        ++data;
        return true;
    }
};

} // namespace

void list_patch(const char* path)
{
    file_info* patch = stat_file(path);
    open_checked(patch);
    record_lister lister = {0, 0};
    walk_records(patch, nullptr, lister);
    printf("%s: %d file%s, %d data record%s, %ld bytes\n", path, lister.files,
           plural(lister.files), lister.data, plural(lister.data),
           static_cast<long>(recorded_size(patch)));
    close_file(patch);
}
