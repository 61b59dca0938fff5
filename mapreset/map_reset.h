// The reset pass: the player file, then every map and monster file pair.
#ifndef MAP_RESET_H
#define MAP_RESET_H

#include <stdint.h>

#include "data_block.h"
#include "file_access.h"
#include "game_files.h"

// The tool's verbose flag: 0 at start, set to 1 by main for "-d" alone. The
// reset and the repopulation print their progress lines only while it is set.
extern unsigned char debug;

// Ends the program before anything is written when one of the 29 files is
// missing, cannot be opened for update, is shorter than the reset needs, or
// (PLAYER and the monster files) is too large to clear on this target.
// Files are checked in the order the reset opens them; nothing is printed
// when all pass.
void check_game_files();

// Saves the starwell tile, zeroes "PLAYER" and returns the tile.
unsigned char reset_player_file();
unsigned char get_starwell_tile(file_info* player);
// Zeroes the whole open file, keeping its length as open_file recorded it.
void clear_file(file_info* file);
void init_blanks(data_block* buffer, int32_t count);

// Resets the pairs first_index to last_index of the series named by the two
// base names.
void reset_map_file(const char* monster_base, const char* map_base, int first_index,
                    int last_index, unsigned char starwell_tile);
void remove_transport(file_info* map, unsigned char starwell_tile);
void remove_monsters(file_info* map, file_info* monsters);

#endif
