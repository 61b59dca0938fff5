// The progress line on the console: shown only where the stream's handle is
// the console's output, and erased by the stream's next text.
#include "../calls/dos_calls.h"
#include "rt.h"

namespace rt {

namespace {

const uint16_t console_input = 0x01;
const uint16_t console_output = 0x02;

// Blanks over the longest line, between two CRs.
const char blank_line[] = "\r                \r";
static_assert(sizeof blank_line == progress_room + 3, "a blank for every character");

}

bool is_console(const dos_stream* s)
{
    uint16_t info = 0;
    uint16_t console =
        dos::device_is_character | ((s->flags & can_read) ? console_input : console_output);
    return dos::device_info(s->handle, &info) == 0 && (info & console) == console;
}

bool show_progress(dos_stream* s, const char* text, uint16_t count)
{
    if (!is_console(s))
        return false;
    if (count > progress_room)
        count = progress_room;
    // Written over the line that stands, in place.
    s->flags &= static_cast<uint8_t>(~progress_shown);
    write_text(s, "\r", 1);
    write_text(s, text, count);
    flush_stream(s);
    s->flags |= progress_shown;
    return true;
}

void erase_progress(dos_stream* s)
{
    if (!(s->flags & progress_shown))
        return;
    s->flags &= static_cast<uint8_t>(~progress_shown);
    write_text(s, blank_line, sizeof blank_line - 1);
}

}
