// The files that the game writes as it is played (game_written_files.cpp).
#ifndef GAME_WRITTEN_FILES_H
#define GAME_WRITTEN_FILES_H

#include "patch_builder.h"

// A warning on standard error (the run goes on) that names the files the
// patch changes that the game itself writes while it is played.
void warn_of_game_files(const patch_plan* plan);

#endif
