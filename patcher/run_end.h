// How a run of the patch tool ends early: refused with nothing changed, or
// stopped on request between two records.
#ifndef RUN_END_H
#define RUN_END_H

// Ends a run that refuses, with status 1, nothing changed by it: prints the
// reason (a printf format and its values) on standard output first. A null
// format: the check that refused has printed its reason.
[[noreturn]] void refuse_run(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The exit status of a run that a request to stop ended between two records.
static const int interrupted_status = 2;
// Prints that the upgrade was interrupted and that running the program again
// finishes it, and ends the program. The engines call it between two records
// once interrupt_requested() (interrupt.h), after releasing their files.
[[noreturn]] void end_interrupted_run();

#endif
