// Windows console: Ctrl-C and Ctrl-Break are noted by a console handler. When
// the console window is closed (or the user logs off), the system ends the
// process once the handler returns, a few seconds at the latest: the handler
// waits there, so that the program reaches the end of the record in hand and
// exits on its own first.
#include "interrupt.h"

#include <windows.h>

static volatile LONG requested = 0;

static BOOL WINAPI note_request(DWORD event)
{
    InterlockedExchange(&requested, 1);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    Sleep(4000);
    return TRUE;
}

void hold_interrupts()
{
    SetConsoleCtrlHandler(note_request, TRUE);
}

bool interrupt_requested()
{
    return InterlockedCompareExchange(&requested, 0, 0) != 0;
}
