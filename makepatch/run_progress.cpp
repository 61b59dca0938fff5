// The progress line of a run (run_progress.h).
#include "run_progress.h"

#include <stdint.h>
#include <stdio.h>

#include "host_system.h"

namespace {

struct run_progress {
    int shown = -1; // -1: not yet asked whether standard error is a terminal
    bool on_line = false;
    // The line shown, so that the bytes of a large file can move its figure.
    const char* doing = "";
    char name[51] = {};
    int percent = -1;
    // The parts' work, in bytes, and the run's in all.
    int64_t part_work[4] = {};
    int64_t total = 0;
    run_part part = run_part::planning;
    int64_t part_start = 0; // the run's work before the part in hand
    int64_t part_budget = 0;
    int64_t item_start = 0; // within the part
    int64_t item_share = 0;
    int64_t done = 0;       // never less than before
};
run_progress progress;

void print_progress()
{
    int percent = progress.total > 0 ? static_cast<int>(progress.done * 100 / progress.total) : 0;
    if (progress.on_line && percent == progress.percent)
        return;
    // Every line is as long as the longest: one of another word or name
    // written over it leaves nothing of it behind. The name is cut so that
    // the line stays within a console's width.
    fprintf(stderr, "\r%-11.11s %-50.50s %3d%%", progress.doing, progress.name, percent);
    progress.on_line = true;
    progress.percent = percent;
}

// The figure at in_part bytes of the part in hand.
void move_progress(int64_t in_part)
{
    if (in_part > progress.part_budget)
        in_part = progress.part_budget;
    if (progress.part_start + in_part > progress.done)
        progress.done = progress.part_start + in_part;
    if (progress.on_line)
        print_progress();
}

} // namespace

void plan_progress(int64_t new_bytes, int64_t old_bytes, int64_t one_side_bytes, int writes,
                   int steps)
{
    progress.part_work[static_cast<int>(run_part::planning)] = new_bytes;
    progress.part_work[static_cast<int>(run_part::deriving)] = one_side_bytes;
    progress.part_work[static_cast<int>(run_part::writing)] = new_bytes;
    progress.part_work[static_cast<int>(run_part::proving)] = new_bytes + old_bytes;
    progress.total = new_bytes * (1 + writes) + one_side_bytes +
                     static_cast<int64_t>(steps) * (new_bytes + old_bytes);
}

void begin_progress_part(run_part part)
{
    progress.part_start += progress.part_budget;
    if (progress.part_start > progress.done)
        progress.done = progress.part_start;
    progress.part = part;
    progress.part_budget = progress.part_work[static_cast<int>(part)];
    // The work planned runs out: what comes beyond it is counted as done.
    if (progress.part_start + progress.part_budget > progress.total)
        progress.part_budget = progress.total - progress.part_start;
    progress.item_start = 0;
    progress.item_share = 0;
}

void begin_progress_item(int64_t share)
{
    progress.item_start += progress.item_share;
    progress.item_share = share;
    move_progress(progress.item_start);
}

void show_progress(const char* doing, const char* name)
{
    if (progress.shown < 0)
        progress.shown = standard_error_is_terminal() ? 1 : 0;
    if (progress.shown == 0)
        return;
    progress.doing = doing;
    snprintf(progress.name, sizeof progress.name, "%s", name);
    progress.on_line = false;
    move_progress(progress.item_start);
    print_progress();
}

void show_file_progress(int64_t done, int64_t size)
{
    if (size > 0)
        move_progress(progress.item_start + progress.item_share * done / size);
}

void end_progress()
{
    if (progress.on_line)
        fprintf(stderr, "\r%79s\r", "");
    progress.on_line = false;
}
