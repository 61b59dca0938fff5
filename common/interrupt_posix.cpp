// Linux: SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal window closed)
// are noted by a handler. The handler restarts the call it interrupted, so
// that no read or write fails because of it.
#include "interrupt.h"

#include <signal.h>

static volatile sig_atomic_t requested = 0;

static void note_request(int)
{
    requested = 1;
}

void hold_interrupts()
{
    struct sigaction action = {};
    action.sa_handler = note_request;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool interrupt_requested()
{
    return requested != 0;
}
