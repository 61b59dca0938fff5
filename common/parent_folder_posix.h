// How the Linux calls that change a name reach its folder: one folder part
// at a time, following no symbolic link, so that a link put into the game's
// folder cannot lead a change outside it.
#ifndef PARENT_FOLDER_POSIX_H
#define PARENT_FOLDER_POSIX_H

// A descriptor of the folder that holds the last part of path, reached from
// the current folder (from "/" for an absolute path) without following a
// symbolic link in any folder part: AT_FDCWD for a name in the current
// folder. *last is then the last part, within path. -1, with errno set, on
// failure: ELOOP where a folder part is a symbolic link.
int open_parent_folder(const char* path, const char** last);

// Closes what open_parent_folder returned, errno kept.
void close_parent_folder(int folder);

#endif
