// The end of a run that is asked to stop: one line, status 2.
#include "interrupt_stop.h"

#include <stdlib.h>

#include "interrupt.h"
#include "refusal.h"
#include "run_end.h"

void say_interrupted()
{
    say_line("interrupted; no patch was written");
}

void stop_if_interrupted()
{
    if (!interrupt_requested())
        return;
    say_interrupted();
    exit(interrupted_status);
}
