// The files an author leaves out of both releases (--exclude): shell
// patterns matched against the names of the folder walk.
#ifndef EXCLUDE_PATTERN_H
#define EXCLUDE_PATTERN_H

#include "folder_walk.h"

// Whether the name (relative to its release, parts joined with "/") matches
// the pattern as a whole, without regard to case: "*" stands for any run of
// characters and "?" for one, neither of them "/"; "[...]" for one character
// of a class ("a-z" a range, "!" or "^" first: any other); "**/" at the start
// or behind a "/" for any number of whole parts with their "/", none too
// ("**/.DS_Store" matches it at any depth). A backslash in the pattern is a
// "/", as Windows writes it.
bool matches_pattern(const char* pattern, const char* name);

// Takes out of the list every entry that matches one of the count patterns,
// and what a folder that matches holds; returns how many files went.
int leave_out_matching(folder_list* list, const char* const* patterns, int count);

#endif
