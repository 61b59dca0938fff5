// The proof: a patch is tried on the scratch copy of the old release with
// the kit's own checks and engines before it gets its name.
#include "patch_proof.h"

#include <stdio.h>
#include <string.h>

#include "apply_engine.h"
#include "file_compare.h"
#include "file_stream.h"
#include "host_system.h"
#include "patch_checks.h"
#include "patch_driver.h"
#include "patch_format.h"
#include "run_progress.h"
#include "refusal.h"
#include "unapply_engine.h"

namespace {

struct proof {
    scratch_folder& scratch;
    const patch_plan* plan;
    const patch_series* series;

    [[noreturn]] void failed(const char* what, const char* detail)
    {
        scratch.stop_patch_tool();
        refuse("the patch failed its proof: %s%s%s", what, detail[0] != '\0' ? ": " : "",
               detail);
    }

    // A check that reports its reason: when it failed, the reason is the last
    // line it wrote to the log.
    void require_check(bool passed, const char* what)
    {
        if (passed)
            return;
        char line[512];
        scratch.last_log_line(line, sizeof line);
        failed(what, line);
    }

    // The copy holds what scratch_folder::differs asks, or the proof fails
    // at the stage.
    void compare_scratch(bool applied, const char* stage, const name_list* ignored)
    {
        char which[4096];
        if (scratch.differs(applied, ignored, which, sizeof which))
            failed(stage, which);
    }

    // The old release's files that no patch of the series names stay as they
    // are in every state: they must be in the new release as they are, or
    // kept.
    void check_unnamed_files()
    {
        const folder_list* old_files = plan->old_files;
        const folder_list* new_files = plan->new_files;
        for (int i = 0; i < old_files->count; ++i) {
            const folder_entry& entry = old_files->entries[i];
            if (entry.is_folder || scratch.named.has(entry.name) || scratch.is_kept(entry.name))
                continue;
            const folder_entry* want = find_entry(new_files, entry.name);
            char old_path[4096];
            char new_path[4096];
            entry_path(old_path, sizeof old_path, old_files->root, entry.name);
            entry_path(new_path, sizeof new_path, new_files->root, entry.name);
            begin_progress_item(entry.size);
            show_progress("checking", entry.name);
            if (want == nullptr || want->is_folder || want->size != entry.size ||
                (entry.size > 0 && !same_bytes(old_path, new_path, entry.size)))
                failed("a file that the patch does not name differs", entry.name);
        }
        for (int i = 0; i < new_files->count; ++i) {
            const folder_entry& entry = new_files->entries[i];
            if (!entry.is_folder && !scratch.named.has(entry.name) &&
                find_entry(old_files, entry.name) == nullptr)
                failed("a new file that the patch does not name", entry.name);
        }
        end_progress();
    }

    void run_base_proof()
    {
        scratch.show_step("the patch alone");
        scratch.make_state(0);
        file_info* patch = scratch.open_patch(scratch.patch_path);

        // The survey's own walk: the header and every record. The log holds
        // nothing of an earlier stage.
        scratch.start_patch_tool();
        verify_patch_header(patch);
        validate_patch(patch, scratch.game);
        scratch.stop_patch_tool();

        scratch.start_patch_tool();
        bool unapplied = is_patch_unapplied(patch, scratch.game, true);
        scratch.stop_patch_tool();
        require_check(unapplied, "patcher's check before applying fails on the old release");
        scratch.start_patch_tool();
        bool applied = is_patch_applied(patch, scratch.game, false);
        scratch.stop_patch_tool();
        // A new release equal to the original looks applied there, rightly
        // (mark_series).
        bool holds_new = series->count > 0 && series->holds_new[0];
        if (applied && !holds_new)
            refuse("patcher could not tell %s from %s: its check for an applied patch passes on "
                   "the old release (a patch that only cuts files shorter leaves nothing to "
                   "find)",
                   plan->old_files->root, plan->new_files->root);

        scratch.start_patch_tool();
        walk_report report = apply_patch(patch, scratch.game);
        scratch.stop_patch_tool();
        if (!report.clean())
            failed("applying it reports a mismatch", "");
        compare_scratch(true, "applied, it does not give the new release", nullptr);

        scratch.start_patch_tool();
        applied = is_patch_applied(patch, scratch.game, true);
        scratch.stop_patch_tool();
        require_check(applied, "patcher's check for an applied patch fails on the new release");

        scratch.start_patch_tool();
        report = unapply_patch(patch, scratch.game);
        scratch.stop_patch_tool();
        if (!report.clean())
            failed("removing it reports a mismatch", "");
        compare_scratch(false, "removed, it does not give the old release back", nullptr);
        close_file(patch);
    }

    // A player's folder in a state, with the patches of the series beside
    // the files (upper-cased as DOS shows them, with upper), is upgraded by
    // patcher's survey and upgrade to the new release.
    void prove_upgrade(int state, bool upper)
    {
        const older_patch* standing = state > 0 ? &series->patches[state - 1] : nullptr;
        char what[512];
        if (standing != nullptr)
            snprintf(what, sizeof what, "with %s applied and the series beside it%s",
                     standing->name, upper ? ", named in upper case" : "");
        else
            snprintf(what, sizeof what, "on %s with the series beside it%s",
                     plan->old_files->root, upper ? ", named in upper case" : "");
        scratch.show_step(what);
        scratch.make_state(state);
        name_list placed = {0, 0, nullptr};
        for (int j = 0; j <= series->count; ++j) {
            if (j < series->count && misleading_at(series, state, j))
                continue;
            const char* from = j < series->count ? series->patches[j].path : scratch.patch_path;
            char name[name_field_length * 4];
            snprintf(name, sizeof name, "%s",
                     last_name_part(j < series->count ? series->patches[j].name : scratch.patch_name));
            if (upper)
                str_to_upper(name, name);
            char to[4096];
            entry_path(to, sizeof to, scratch.game, name);
            int32_t size = 0;
            stat_entry(from, &size);
            copy_whole_file(from, to, size);
            placed.add(name);
        }
        char latest[name_field_length * 4];
        char applied[name_field_length * 4];
        snprintf(latest, sizeof latest, "%s", last_name_part(scratch.patch_name));
        snprintf(applied, sizeof applied, "%s", standing != nullptr ? standing->name : "");
        if (upper) {
            str_to_upper(latest, latest);
            str_to_upper(applied, applied);
        }

        scratch.start_patch_tool();
        // Where the folder holds the new release already, the survey must
        // find the new patch applied and the folder stays as it is.
        bool holds_new = series->holds_new[state];
        if (holds_new)
            snprintf(applied, sizeof applied, "%s", latest);
        // The folder as patcher, run there, names it and its files.
        char folder[4096];
        entry_path(folder, sizeof folder, scratch.game, ".");
        patchdata* data = examine_patches(folder);
        bool as_planned = !data->interrupted && data->latest != nullptr &&
                          strcmp(data->latest->name, latest) == 0 &&
                          (standing == nullptr && !holds_new
                               ? data->applied == nullptr
                               : data->applied != nullptr &&
                                     strcmp(data->applied->name, applied) == 0);
        char found[512];
        snprintf(found, sizeof found, "it finds %s applied and %s the latest",
                 data->applied != nullptr ? data->applied->name : "no patch",
                 data->latest != nullptr ? data->latest->name : "no patch");
        walk_report report = {0, 0, 0};
        if (as_planned && !holds_new)
            report = do_upgrade(*data);
        free_patchdata(data);
        scratch.stop_patch_tool();
        char stage[1024];
        snprintf(stage, sizeof stage, "%s, patcher's survey does not %s", what,
                 holds_new              ? "find this patch applied, as that release is the new one"
                 : standing != nullptr ? "offer to remove it and apply this patch"
                                       : "offer to apply this patch");
        if (!as_planned)
            failed(stage, found);
        if (!report.clean())
            failed(what, "patcher reports a mismatch");
        snprintf(stage, sizeof stage, "%s, patcher does not give the new release", what);
        compare_scratch(true, stage, &placed);
        placed.release();
    }
};

} // namespace

int proof_steps(const patch_series* series)
{
    // mark_series: each state of the series; prove_patch: the files that
    // the patch does not name, the patch alone, and each state in each order.
    int orders = series->order_differs_upper ? 2 : 1;
    int states = series->count > 0 ? series->count + 1 : 0;
    return states + 2 + states * orders;
}

void prove_patch(scratch_folder* scratch)
{
    proof work = {*scratch, scratch->plan, scratch->series};
    const patch_series* series = scratch->series;
    int orders = series->order_differs_upper ? 2 : 1;
    scratch->show_step("the files that the patch does not name");
    work.check_unnamed_files();
    work.run_base_proof();
    for (int state = 0; series->count > 0 && state <= series->count; ++state)
        for (int order = 0; order < orders; ++order)
            work.prove_upgrade(state, order == 1);
}
