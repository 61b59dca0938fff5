// The errno that a failure of a Windows call sets, so that its report names
// the cause: the one mapping of commit_win32.cpp, path_calls_win32.cpp.
#ifndef WINDOWS_ERRORS_WIN32_H
#define WINDOWS_ERRORS_WIN32_H

// errno for the error that GetLastError gives now; anything unforeseen is an
// input or output error.
void set_errno_from_last_error();

#endif
