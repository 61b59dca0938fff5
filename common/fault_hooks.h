// Faults that the test builds can make the file layer meet, for what a test
// cannot bring about otherwise (a read-only file, for a test run as root).
// Test builds link fault_hooks_test.cpp; the delivered programs link
// fault_hooks_none.cpp, whose hook refuses nothing.
#ifndef FAULT_HOOKS_H
#define FAULT_HOOKS_H

// True when opening the file at path with mode must fail as for a file that
// may not be written: in the test builds, every mode but "rb" for the names
// listed in the environment variable KIT_TEST_READ_ONLY (last parts of the
// paths, separated by commas).
bool open_refused_for_test(const char* path, const char* mode);

#endif
