#include "progress_line.h"

#include <stdarg.h>
#include <stdio.h>

#include "file_window.h"
#include "output_line.h"
#include "target_limits.h"

progress_state progress_line = {};

// A life begins, and ends, once per walk or check: built small.
__attribute__((cold)) void start_progress_line(file_info* walked, int32_t walks,
                                               file_info* then_walked)
{
    progress_state& line = progress_line;
    uint32_t work = line.planned + progress_units(recorded_size(walked)) * walks;
    if (then_walked != nullptr)
        work += progress_units(recorded_size(then_walked));
    bool mid_line = line.mid_line;
    line = progress_state{};
    line.mid_line = mid_line;
    line.on = is_terminal(stdout);
    line.walked = walked;
    line.total = work;
    line.updated_at = read_progress_clock();
}

__attribute__((cold)) void walk_progress_line(file_info* walked)
{
    progress_state& line = progress_line;
    line.base += progress_units(recorded_size(line.walked));
    line.position = 0;
    line.walked = walked;
}

void update_progress_line(file_info* file)
{
    progress_state& line = progress_line;
    // file_position's own way, written out: one more caller of it would
    // have the DOS build call it out of line on every record of a walk.
    bool at_end;
    if (file != nullptr && file == line.walked && !window_state(file, &line.position, &at_end))
        line.position = static_cast<int32_t>(ftell(file->stream));
    uint32_t done = line.base + progress_units(line.position) + line.moved;
    if (done > line.total)
        done = line.total;
    if (done > line.done)
        line.done = done;
    uint32_t now = read_progress_clock();
    if (now - line.updated_at < progress_update_ticks || line.mid_line)
        return;
    line.updated_at = now;
    // Both figures halved until the product with 99 fits 32 bits.
    uint32_t total = line.total;
    done = line.done;
    while (total > 0xFFFFFF) {
        total >>= 1;
        done >>= 1;
    }
    // The work is done at 100%, when the line goes: 99 at most.
    uint32_t percent = total > 0 ? done * 99 / total : 0;
    char text[4] = {' ', ' ', static_cast<char>('0' + percent % 10), '%'};
    if (percent >= 10)
        text[1] = static_cast<char>('0' + percent / 10);
    put_progress_text(text, sizeof text);
    line.shown = true;
}

__attribute__((noinline)) void note_progress_bytes(int32_t bytes)
{
    if (!progress_line.on)
        return;
    progress_line.moved += progress_units(bytes);
    update_progress_line(nullptr);
}

__attribute__((cold)) void end_progress_line()
{
    erase_progress_line();
    progress_line.on = false;
}

// Out of line: every print calls it.
__attribute__((noinline)) void erase_progress_line()
{
    if (!progress_line.shown)
        return;
    progress_line.shown = false;
    erase_progress_text(4);
}

void vprint_output(const char* format, va_list values)
{
    erase_progress_line();
    progress_line.mid_line = false;
    vprintf(format, values);
}

void print_output(const char* format, ...)
{
    va_list values;
    va_start(values, format);
    vprint_output(format, values);
    va_end(values);
}
