// How makepatch turns down what a patch or patcher cannot express: one line
// "makepatch: ..." on standard error and exit status 1. Nothing is left
// behind: the proof's exit handler removes what the run made.
#ifndef REFUSAL_H
#define REFUSAL_H

[[noreturn]] void refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Requests to stop (Ctrl-C and the like) are held for the whole run; the run
// ends at the next of these calls, with status 2 and nothing written.
void stop_if_interrupted();

#endif
