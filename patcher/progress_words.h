// The engines' progress lines: the words of each walk and record type, and
// the line of a data record.
#ifndef PROGRESS_WORDS_H
#define PROGRESS_WORDS_H

#include "patch_format.h"

// The line of a file step: a printf format of the record's two names, the
// destination's first where destination_first says so (the source's
// otherwise). A format that shows one name shows the first.
struct file_line {
    const char* format;
    bool destination_first;
};

// What each walk says of each record type, [type] of the types that
// validate_patch accepts.
struct walk_words {
    file_line files[4];
    const char* data[3]; // the word of a data record's line
};

// [walk_kind::apply] and [walk_kind::removal].
extern const walk_words progress_words[2];

inline const walk_words& words_of(walk_kind walk)
{
    return progress_words[walk == walk_kind::removal];
}

// The line of a file record as the walk's words put it.
void print_file_line(walk_kind walk, const file_header& record);

// The progress line of a data record: " -> <word> <size> bytes at offset <offset>".
void print_data_line(const char* word, const data_header& record);

// The line of a data record in the walk's words: once per record, inline.
inline void print_data_words(walk_kind walk, const data_header& record)
{
    print_data_line(words_of(walk).data[record.type], record);
}

#endif
