// The progress line of a run on standard error (run_progress.cpp).
#ifndef RUN_PROGRESS_H
#define RUN_PROGRESS_H

#include <stdint.h>

// The progress of the run: a line on standard error, shown only where that
// is a terminal, whose figure is the share of the whole run's work done and
// never goes back. The work is counted in bytes of the files that the run
// reads, before the planning begins (plan_progress), part by part: the
// planning reads every new file once, the search for files to derive from
// the files that only one release has, each writing of the patch every new
// file, and each step of the proof the files of both releases. Within a
// part, each file in hand is an item of its size; what a part or an item
// leaves undone of its bytes counts as done once the next begins.
enum class run_part { planning, deriving, writing, proving };
// writes: how often the patch is written (twice where a series may ask for
// marks); steps: the steps of the proof.
void plan_progress(int64_t new_bytes, int64_t old_bytes, int64_t one_side_bytes, int writes,
                   int steps);
// The next part, or for proving the next step of the proof.
void begin_progress_part(run_part part);
// The next item of the part in hand, of share bytes.
void begin_progress_item(int64_t share);
// Shows what the run does to which file, with the run's figure.
void show_progress(const char* doing, const char* name);
// Moves the figure to done of size bytes of the item in hand, so that a large
// file does not stand still; nothing when no line is shown.
void show_file_progress(int64_t done, int64_t size);
// Erases the line; the next show_progress draws it again.
void end_progress();

#endif
