// How makepatch turns down what a patch or patcher cannot express: one line
// "makepatch: ..." on standard error and exit status 1. Nothing is left
// behind: the proof's exit handler removes what the run made.
#ifndef REFUSAL_H
#define REFUSAL_H

[[noreturn]] void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
