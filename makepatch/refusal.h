// What makepatch says on standard error besides its file errors: its lines,
// and the refusal that ends a run with one (refusal.cpp).
#ifndef REFUSAL_H
#define REFUSAL_H

// One line "makepatch: ..." on standard error, in place of the progress line
// and after what standard output holds so far. Every line of makepatch's own
// on standard error is one of these: a warning, one of several that a
// refusal lists, why a look at a patch answers no.
void say_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How makepatch turns down what a patch or patcher cannot express: one line
// (say_line) and exit status 1. Nothing is left behind: the proof's exit
// handler removes what the run made.
[[noreturn]] void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
