// A series of releases: the patches already published for the same original
// release (--older), which players keep in the game's folder beside the new
// one. patcher takes the greatest name for the latest patch and, of those
// that look applied, the greatest for the applied one; a series works only
// while those two answers stay right in every folder that a player can have,
// and the new patch gets the marks that keep them right (patch_series.cpp).
#ifndef PATCH_SERIES_H
#define PATCH_SERIES_H

#include <stdint.h>

struct patch_plan;
struct scratch_folder;

struct older_patch {
    const char* path; // as given; borrowed
    const char* name; // its last part: the name players keep it under
    int32_t size;
    int name_count;   // the files its records name, filled by mark_series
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

// Whether patcher, sorting by bytes, puts first after second; with upper,
// the two upper-cased.
bool sorts_after(const char* first, const char* second, bool upper);

bool& misleading_at(const patch_series* series, int state, int patch);

// A record that changes nothing on the original release and that tells this
// patch from an older one of its series where that one is applied: a replace
// of one byte whose old and new value are the original's, where the older
// release holds another byte or none, or (offset -1) an in-place record with
// no data on a file that the older patch renames away.
struct series_mark {
    const char* name;  // a file of both releases, borrowed from the folder lists
    int32_t offset;
    char* older;       // the older patches it tells this one from, ", " between; owned
};

// The series stage, between the first writing of the patch (at the
// scratch folder's patch path) and the proof, on the scratch copy: each older
// patch is taken by patcher's own walk and applies to the old release (else
// the run is refused), and what it names joins the files of the scratch
// folder; where one stands, the patch must not look applied, and marks are
// added to the plan where it would: true when any were, and the patch is
// then written again. Where the format offers no mark, the run is refused.
// Older patches that look applied where another stands are said in a
// warning and noted in the series, as are the states that hold the new
// release already. Nothing to do without older patches.
bool mark_series(scratch_folder* scratch, patch_plan* plan, patch_series* series);

// Adds a mark for the older patch (its name is copied); the file gets an
// in-place record if it has none.
void add_series_mark(patch_plan* plan, const char* name, int32_t offset, const char* older);
// Adds the older patch to a mark of the plan that serves it as well.
void share_series_mark(series_mark* mark, const char* older);

// Prints the marks that the series needed, a line each with the older
// patches it serves.
void print_series_marks(const patch_plan* plan);

#endif
