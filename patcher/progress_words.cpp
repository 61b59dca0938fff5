#include "progress_words.h"

#include <stdio.h>
#include <string.h>

#include "decimal_text.h"
#include "output_line.h"

const walk_words progress_words[2] = {
    {
        {
            {"patching file %s\n", false},
            {"copying file %s -> %s\n", false},
            {"renaming file %s -> %s\n", false},
            {"adding file %s\n", true},
        },
        {"replacing", "appending", "truncating"},
    },
    {
        {
            {"unpatching file %s\n", false},
            {"deleting copied file %s (from %s)\n", true},
            {"renaming file %s -> %s\n", true},
            {"deleting added file %s\n", true},
        },
        {"unreplacing", "unappending", "untruncating"},
    },
};

void print_file_line(walk_kind walk, const file_header& record)
{
    char src[name_field_length + 1];
    char dst[name_field_length + 1];
    get_filename(record.src_filename, src);
    get_filename(record.dst_filename, dst);
    const file_line& line = words_of(walk).files[record.type];
    const char* first = line.destination_first ? dst : src;
    print_output(line.format, first, first == src ? dst : src);
}

namespace {
// The line of the last data record as far as its offset: most records of a
// patch share their word and size, and then only the offset is written
// anew (on DOS the rest took as long as the record's own reads and writes).
struct data_line {
    static const size_t longest_word = 32;
    static constexpr char middle[] = " bytes at offset ";
    char text[4 + longest_word + 1 + 2 * decimal_text_length + sizeof middle];
    const char* word; // the word the head was made for, or null
    int32_t size;
    size_t head;    // the length of " -> <word> <size> bytes at offset "
    int32_t offset; // the offset whose digits follow the head, or -1
    size_t end;     // where they end
};
data_line last_line = {{}, nullptr, 0, 0, -1, 0};
} // namespace

void print_data_line(const char* word, const data_header& record)
{
    // " -> %s %ld bytes at offset %ld\n", put together here: a run prints one
    // for every record, and printf's parsing of its format would cost more
    // than the record's walks. The words are the engines' own and short.
    data_line& line = last_line;
    if (word != line.word || record.size != line.size) {
        if (strlen(word) > data_line::longest_word) {
            print_output(" -> %s %ld bytes at offset %ld\n", word, static_cast<long>(record.size),
                         static_cast<long>(record.offset));
            return;
        }
        memcpy(line.text, " -> ", 4);
        char* at = line.text + 4;
        for (const char* c = word; *c != '\0'; ++c)
            *at++ = *c;
        *at++ = ' ';
        at = put_decimal(at, record.size);
        memcpy(at, data_line::middle, sizeof data_line::middle - 1);
        line.head = static_cast<size_t>(at - line.text) + sizeof data_line::middle - 1;
        line.word = word;
        line.size = record.size;
        line.offset = -1;
    }
    // Most records of a patch follow each other closely: the offset before
    // becomes this one by a small sum in place.
    char* at = line.text + line.end;
    if (line.offset < 0 || record.offset < line.offset ||
        !add_to_decimal(line.text + line.head, at,
                        static_cast<uint32_t>(record.offset - line.offset)))
        at = put_decimal(line.text + line.head, record.offset);
    line.offset = record.offset;
    line.end = static_cast<size_t>(at - line.text);
    *at++ = '\n';
    put_output_line(line.text, static_cast<size_t>(at - line.text));
}
