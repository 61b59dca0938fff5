// Requests to stop the program (Ctrl-C, Ctrl-Break, a termination request)
// that come while the patch engines change the game's files are held, so
// that the run ends only between two records. Each target has one file that
// implements these: interrupt_posix.cpp, interrupt_win32.cpp and
// interrupt_dos.cpp.
#ifndef INTERRUPT_H
#define INTERRUPT_H

// From now on until the program ends, a request to stop is only noted.
void hold_interrupts();
// True once a request to stop came while they were held.
bool interrupt_requested();

#endif
