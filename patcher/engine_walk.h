// What the walks that look up and change game files share: the path buffer
// their names are joined in, the report of what they met, and the end of a
// step.
#ifndef ENGINE_WALK_H
#define ENGINE_WALK_H

#include "file_access.h"
#include "target_limits.h"

// The path buffer of a walk, zero-filled when the walk starts, and the
// directory that every name taken from the patch is joined to.
struct walk_paths {
    const char* dir;
    char path[work_buffer_size];

    explicit walk_paths(const char* directory);
    // Looks up dir/<the name that the field holds> with stat_file.
    file_info* look_up(const char* field);
};

// What an engine's walk met besides what it carried out, each also said in
// its progress lines: data records whose bytes did not match (nothing
// written), file steps left out with their data records (a source of
// another size, a destination already there) and files not found (a
// removal's). The patch tool's output says it all; makepatch's proof asks
// these figures.
struct walk_report {
    int32_t mismatches;
    int32_t skipped;
    int32_t missing;

    bool clean() const
    {
        return mismatches == 0 && skipped == 0 && missing == 0;
    }
    void add(const walk_report& other)
    {
        mismatches += other.mismatches;
        skipped += other.skipped;
        missing += other.missing;
    }
};

// The end of an engine's step: the file it wrote (or null) and, when the step
// made, renamed or deleted a file, the folder reach the disk before the next
// step begins, so that a power cut can undo only the step in hand.
void commit_step(const char* dir, file_info* written, bool names_changed);

#endif
