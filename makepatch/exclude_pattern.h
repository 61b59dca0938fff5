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

// Whether the name, or a folder that holds it, matches one of the count
// patterns.
bool is_excluded(const char* name, const char* const* patterns, int count);

// Takes out of both releases every entry that matches one of the count
// patterns, and what a folder that matches holds; how many files went from
// each goes to *old_excluded and *new_excluded. A pattern that matches no
// entry of either is named in a warning on standard error: the run goes on.
void leave_out_of_releases(folder_list* old_files, folder_list* new_files,
                           const char* const* patterns, int count, int* old_excluded,
                           int* new_excluded);

#endif
