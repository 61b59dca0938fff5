// A series of releases: the patches already published for the same original
// release (--older), which players keep in the game's folder beside the new
// one. patcher takes the greatest name for the latest patch and, of those
// that look applied, the greatest for the applied one; a series works only
// while those two answers stay right in every folder that a player can have.
#ifndef PATCH_SERIES_H
#define PATCH_SERIES_H

#include <stdint.h>

struct older_patch {
    const char* path; // as given; borrowed
    const char* name; // its last part: the name players keep it under
    int32_t size;
    int name_count;   // the files its records name, filled by the proof
    char** names;     // owned
};

struct patch_series {
    int count;
    older_patch* patches; // in the order given
    // Where two patches would be ordered otherwise once upper-cased (as DOS
    // shows names), the survey is proved in both orders.
    bool order_differs_upper;
    // [state][patch], states: 0 the original release, k + 1 patch k applied.
    // True where patch looks applied although it is not: players in that
    // state are told to delete it, and the proof leaves it out there.
    bool* misleading;
    // [state]: the folder in that state holds the new release already (the
    // release of that older patch is the new one), where patcher rightly
    // finds the new patch applied.
    bool* holds_new;
    // The --exclude patterns (borrowed): an older patch that names a file
    // they leave out is refused.
    const char* const* excluded;
    int excluded_count;
};

// The patches named by --older, checked: each a patch file by its header,
// one name each as players keep them, and PATCH_FILE's name sorting after
// every one of them as patcher sorts, as given and upper-cased. Anything else
// is refused. The records are walked later, by the proof.
patch_series* read_series(const char* const* paths, int count, const char* patch);
void free_series(patch_series* series);

// The last part of a path, after its last "/" or backslash.
const char* base_name(const char* path);
// Whether patcher, sorting by bytes, puts first after second; with upper,
// the two upper-cased.
bool sorts_after(const char* first, const char* second, bool upper);

bool& misleading_at(const patch_series* series, int state, int patch);

#endif
