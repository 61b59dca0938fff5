// The engines' progress lines: the words of each walk and record type.
#ifndef PROGRESS_WORDS_H
#define PROGRESS_WORDS_H

#include "patch_format.h"

// The progress line of a data record: " -> <word> <size> bytes at offset <offset>".
void print_data_line(const char* word, const data_header& record);

#endif
