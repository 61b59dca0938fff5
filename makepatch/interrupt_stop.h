// The end of a run that is asked to stop (interrupt_stop.cpp).
#ifndef INTERRUPT_STOP_H
#define INTERRUPT_STOP_H

// Requests to stop (Ctrl-C and the like) are held for the whole run; the run
// ends at the next of these calls, with status 2 and nothing written.
void stop_if_interrupted();

// The line that such a run ends with, for the exit handler where the patch
// tool itself stopped at a request.
void say_interrupted();

#endif
