/*
 * Keeps the intent file, from which a later run learns the walks that an interrupted run had
 * planned and how far it got. write_intent puts the walks' lines and two position lines in a draft
 * and renames it; record_position then overwrites the position lines in turn, so that a write cut
 * short leaves the other one whole. read_intent parses the walks and takes the later valid
 * position. Both write_intent and read_intent fill slots, which record_position needs, so one of
 * them must come first.
 */
#include "intent_file.h"

#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check_sum.h"
#include "decimal_text.h"
#include "intent_draft.h"
#include "patch_format.h"
#include "preflight.h"
#include "run_end.h"

namespace {

// The line is "step ", one digit, three numbers of 10 digits, two of 8 hex digits, the five spaces
// between them and CR LF: 5 + 1 + 30 + 16 + 5 + 2 = 59. The check covers the first 48, up to the
// end of the sequence.
const int32_t position_line_length = 59;
const int32_t position_checked_length = 48;
// The longest intent file: two lines of the longest name, and the position.
const int32_t longest_intent = 2 * (work_buffer_size + 40) + 2 * position_line_length;

// Where the run's position lines stand, the intent file's path and the
// sequence of the last position written or read.
struct position_slots {
    char path[work_buffer_size];
    // Offset of the first position line; the second stands position_line_length bytes behind it.
    int32_t at;
    uint32_t sequence;
} slots;

char* put_digits(char* at, uint32_t value, int count, unsigned base)
{
    // Filled from the right with leading zeros, so 42 in ten digits is 0000000042. The fixed width
    // lets a position line be overwritten in place.
    for (int i = count - 1; i >= 0; --i) {
        at[i] = "0123456789abcdef"[value % base];
        value /= base;
    }
    return at + count;
}

void format_position(const walk_position& position, uint32_t sequence,
                     char line[position_line_length])
{
    char* at = line;
    memcpy(at, "step ", 5);
    at = put_digits(at + 5, static_cast<uint32_t>(position.walk), 1, 10);
    *at++ = ' ';
    at = put_digits(at, static_cast<uint32_t>(position.step_at), 10, 10);
    *at++ = ' ';
    at = put_digits(at, static_cast<uint32_t>(position.record_at), 10, 10);
    *at++ = ' ';
    at = put_digits(at, static_cast<uint32_t>(position.length), 10, 10);
    *at++ = ' ';
    at = put_digits(at, sequence, 8, 16);
    *at++ = ' ';
    uint32_t check = crc_finish(crc_update(crc_start, reinterpret_cast<unsigned char*>(line),
                                           position_checked_length));
    at = put_digits(at, check, 8, 16);
    *at++ = '\r';
    *at = '\n';
}

// The entry of the folder whose name is `name` in any case, joined to the
// folder into path; false when there is none.
bool find_in_folder(const char* dir, const char* name, char* path)
{
    DIR* stream = opendir(dir);
    if (stream == nullptr) {
        file_info* folder = stat_file(dir);
        file_error(folder, could_not_open_directory);
    }
    bool found = false;
    for (dirent* entry = readdir(stream); entry != nullptr && !found; entry = readdir(stream)) {
        size_t length = strlen(entry->d_name);
        if (length != strlen(name))
            continue;
        found = true;
        // Only the entry's letters are raised to upper case, so name must hold no lower-case
        // letter, or nothing would match it.
        for (size_t i = 0; i < length && found; ++i)
            found = toupper(static_cast<unsigned char>(entry->d_name[i])) == name[i];
        if (found)
            concat_path(path, dir, entry->d_name);
    }
    closedir(stream);
    return found;
}

[[noreturn]] void damaged(const char* path)
{
    refuse_run("Cannot finish the interrupted upgrade! File '%s' is damaged.\n", path);
}

// Reads the decimal number at text; false unless it is one that fits.
bool read_count(const char*& text, int32_t* value)
{
    // 64 bits hold ten times INT32_MAX and a digit more, so the test below comes before any
    // overflow: 2147483647 passes, 2147483648 does not.
    int64_t total = 0;
    const char* start = text;
    while (*text >= '0' && *text <= '9') {
        total = total * 10 + (*text - '0');
        if (total > INT32_MAX)
            return false;
        ++text;
    }
    *value = static_cast<int32_t>(total);
    // One to ten digits, leading zeros counted: 0000000012 passes, the same number in eleven
    // digits fails.
    return text != start && text - start <= 10;
}

bool read_hex(const char*& text, uint32_t* value)
{
    uint32_t total = 0;
    // Exactly eight digits, in lower case as they are written; the zero byte at the text's end is
    // no digit and stops the loop.
    for (int i = 0; i < 8; ++i, ++text) {
        char c = *text;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        total = total << 4 | static_cast<uint32_t>(digit);
    }
    *value = total;
    return true;
}

// Moves text past word when it begins with it.
bool skip_word(const char*& text, const char* word)
{
    size_t length = strlen(word);
    // A text shorter than word differs at its zero byte, so nothing behind its end is read, and
    // text moves only on a full match.
    for (size_t i = 0; i < length; ++i)
        if (text[i] != word[i])
            return false;
    text += length;
    return true;
}

// Whether the text at line begins with word.
bool skip_word_at(const char* line, const char* word)
{
    return skip_word(line, word);
}

// One line without its line end.
bool parse_line(const char* line, intent_walk* walk)
{
    if (skip_word(line, "apply "))
        walk->kind = walk_kind::apply;
    else if (skip_word(line, "remove "))
        walk->kind = walk_kind::removal;
    else
        return false;
    // Each test reads on from where the one before it stopped, so their order is the line's: "1200
    // 0a1b2c3d A.PAT" gives the size, the check and the name. The name is all that is left, spaces
    // included, and must fit with its zero byte.
    if (!read_count(line, &walk->size) || *line++ != ' ' || !read_hex(line, &walk->check) ||
        *line++ != ' ' || *line == '\0' || strlen(line) >= sizeof walk->name)
        return false;
    memcpy(walk->name, line, strlen(line) + 1);
    return true;
}

} // namespace

void plan_walk(intent_walk* walk, walk_kind kind, file_info* patch, uint32_t check)
{
    walk->kind = kind;
    walk->size = recorded_size(patch);
    walk->check = check;
    // strncpy leaves no zero byte when the name fills the room, hence the line below.
    strncpy(walk->name, patch->name, sizeof walk->name - 1);
    walk->name[sizeof walk->name - 1] = '\0';
}

// One walk's line with its line end; line holds work_buffer_size + 40 bytes.
static int32_t format_line(const intent_walk& walk, char* line)
{
    char* at = line;
    const char* word = walk_word(walk.kind);
    memcpy(at, word, strlen(word));
    at += strlen(word);
    *at++ = ' ';
    format_count(at, static_cast<uint64_t>(walk.size));
    at += strlen(at);
    *at++ = ' ';
    // From the highest four bits down, leading zeros kept: the eight digits that read_hex asks
    // for.
    for (int shift = 28; shift >= 0; shift -= 4)
        *at++ = "0123456789abcdef"[(walk.check >> shift) & 0xF];
    *at++ = ' ';
    size_t name_length = strlen(walk.name);
    memcpy(at, walk.name, name_length);
    at += name_length;
    *at++ = '\r';
    *at++ = '\n';
    return static_cast<int32_t>(at - line);
}

__attribute__((cold)) int32_t intent_length(const intent& run)
{
    char line[work_buffer_size + 40];
    int32_t length = 0;
    for (int i = 0; i < run.count; ++i)
        length += format_line(run.walks[i], line);
    return length;
}

__attribute__((cold)) void write_intent(const char* dir, const intent& run)
{
    char path[work_buffer_size];
    concat_path(path, dir, intent_draft_name);
    file_info* draft = stat_file(path);
    // Made where nothing stands: the survey deleted the draft that an
    // earlier run left, and a file put there since is never written.
    open_file(draft, "wbx");
    slots.at = 0;
    for (int i = 0; i < run.count; ++i) {
        char line[work_buffer_size + 40];
        int32_t length = format_line(run.walks[i], line);
        write_to_file(draft, line, length);
        slots.at += length;
    }
    // Both lines hold the start of the first walk.
    walk_position start = {0, patch_header_length, 0, 0};
    // Sequence 0 goes to the first line and 1 to the second, so that a sequence's lowest bit tells
    // its line.
    for (uint32_t sequence = 0; sequence < 2; ++sequence) {
        char line[position_line_length];
        format_position(start, sequence, line);
        write_to_file(draft, line, position_line_length);
    }
    slots.sequence = 1;
    concat_path(slots.path, dir, intent_name);
    // The bytes reach the disk before the rename, so that a power cut cannot leave the final name
    // on a file with its contents lost.
    commit_file(draft);
    // Windows renames no file that is open.
    close_file(draft);
    concat_path(path, dir, intent_draft_name);
    draft = stat_file(path);
    concat_path(path, dir, intent_name);
    file_info* final_name = stat_file(path);
    rename_file(draft, final_name);
    close_file(final_name);
    close_file(draft);
    commit_folder(dir);
}

__attribute__((cold)) void record_position(const walk_position& position)
{
    ++slots.sequence;
    char line[position_line_length];
    format_position(position, slots.sequence, line);
    file_info* file = stat_file(slots.path);
    open_file(file, "r+b");
    // An even sequence goes to the first line, an odd one to the second: after write_intent, the
    // first position recorded has sequence 2 and replaces 0, while 1 stays readable until the new
    // line is on the disk.
    seek_through_file(file, slots.at + static_cast<int32_t>(slots.sequence & 1) * position_line_length,
                      SEEK_SET);
    write_to_file(file, line, position_line_length);
    commit_file(file);
    close_file(file);
}

__attribute__((cold)) void remove_intent(const char* dir)
{
    char path[work_buffer_size];
    if (!find_in_folder(dir, intent_name, path))
        concat_path(path, dir, intent_name);
    file_info* file = stat_file(path);
    delete_file(file);
    close_file(file);
    // Without this a power cut could bring the file back, and the next run would find an
    // interrupted run to finish.
    commit_folder(dir);
}

// The position line at line, when its check holds.
__attribute__((cold)) static bool parse_position(const char* line, walk_position* position,
                                                 uint32_t* sequence)
{
    char again[position_line_length];
    const char* at = line;
    int32_t figures[4];
    bool whole = skip_word(at, "step ") && *at >= '0' && *at <= '1';
    if (!whole)
        return false;
    figures[0] = *at++ - '0';
    for (int i = 1; i < 4 && whole; ++i)
        whole = *at++ == ' ' && read_count(at, &figures[i]);
    whole = whole && *at++ == ' ' && read_hex(at, sequence);
    if (!whole)
        return false;
    *position = walk_position{figures[0], figures[1], figures[2], figures[3]};
    // Writing the figures out again and comparing all 59 bytes tests the check and the form at
    // once: a number without its leading zeros or a line end other than CR LF fails too.
    format_position(*position, *sequence, again);
    return memcmp(again, line, position_line_length) == 0;
}

__attribute__((cold)) bool read_intent(const char* dir, intent* run)
{
    char path[work_buffer_size];
    // A player's file of the draft's name, or a folder, stays.
    if (find_in_folder(dir, intent_draft_name, path) && is_own_draft(path)) {
        file_info* draft = stat_file(path);
        delete_file(draft);
        close_file(draft);
    }
    if (!find_in_folder(dir, intent_name, path))
        return false;
    file_info* file = stat_file(path);
    int32_t length = recorded_size(file);
    if (length <= 0 || length > longest_intent)
        damaged(file->name);
    char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr)
        fatal_error(file->name, not_enough_memory);
    open_file(file, "rb");
    if (!read_from_file(file, text, length))
        file_error(file, could_not_read);
    text[length] = '\0';
    // The walks' lines end in LF, with a CR before it or not; the position
    // lines stand behind them.
    run->count = 0;
    char* line = text;
    bool whole = true;
    while (whole && line < text + length && !skip_word_at(line, "step ")) {
        char* end = line;
        // A zero byte ends the search as well, and then counts as damage, since a line must end in
        // LF.
        while (end < text + length && *end != '\n' && *end != '\0')
            ++end;
        whole = end < text + length && *end == '\n';
        if (!whole)
            break;
        *end = '\0';
        if (end > line && end[-1] == '\r')
            end[-1] = '\0';
        // The count is tested before it is used as an index, so a third line is refused and never
        // stored.
        whole = run->count < 2 && parse_line(line, &run->walks[run->count]);
        ++run->count;
        line = end + 1;
    }
    int32_t lines_length = static_cast<int32_t>(line - text);
    // An apply, a removal, or a removal and then an apply.
    if (!whole || run->count == 0 ||
        (run->count == 2 && (run->walks[0].kind != walk_kind::removal ||
                             run->walks[1].kind != walk_kind::apply)))
        damaged(file->name);
    if (lines_length == length)
        refuse_run("Cannot finish the interrupted upgrade! File '%s' does not record how far the "
                   "run got.\n",
                   file->name);
    // The later of the two positions whose check holds.
    bool found = false;
    // Unless exactly two position lines follow the walks, neither is read and the file counts as
    // damaged.
    for (int i = 0; i < 2 && length - lines_length == 2 * position_line_length; ++i) {
        walk_position position;
        uint32_t sequence;
        // The first valid line is taken as it is, the second only when its sequence is ahead. The
        // unsigned difference holds across a wrap: 5 after 4 gives 1, 0 after 0xFFFFFFFF gives 1
        // too, but 4 after 5 gives 0xFFFFFFFF and is passed over.
        if (parse_position(line + i * position_line_length, &position, &sequence) &&
            (!found || sequence - slots.sequence < 0x80000000u)) {
            found = true;
            run->position = position;
            slots.sequence = sequence;
        }
    }
    free(text);
    // A position in walk 1 needs a second walk's line.
    if (!found || run->position.walk >= run->count)
        damaged(file->name);
    close_file(file);
    slots.at = lines_length;
    // The path keeps the entry's name in the case found, so that record_position opens this same
    // file.
    size_t kept = strlen(path);
    memcpy(slots.path, path, kept + 1);
    return true;
}

const char* intent_file_path()
{
    return slots.path;
}

__attribute__((cold)) bool find_intent_entry(const char* dir, const char* name, char* path)
{
    return find_in_folder(dir, name, path);
}
