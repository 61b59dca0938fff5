// The question a run asks before it changes anything, and its answer.
#ifndef QUESTION_H
#define QUESTION_H

// The first character of the first line whose last character is one of
// accepted (upper case), upper-cased; '\0' when input ends first.
char get_option(const char* accepted);
// True only for an accepted answer of Y; the end of input counts as N.
bool get_yesno();

#endif
