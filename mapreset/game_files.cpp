/*
 * Turns a series and an index into a pair of file names, and decides from a cell's code alone what
 * the transport and monster passes may change. It opens no file: the passes read the codes and
 * write the results.
 */
#include "game_files.h"

#include <string.h>

const char player_file_name[] = "PLAYER";

const map_series x_series = {"MONX00", "MAPX00", 0, 4};
// MONG00 and MAPG00 only lend their names; they are never opened.
const map_series g_series = {"MONG00", "MAPG00", 1, 9};

const char farreach_map_name[] = "MAPX00";
const char farreach_monster_name[] = "MONX00";
const char corvis_map_name[] = "MAPG80";

void pair_names(const map_series& series, int index, char* monster_name, char* map_name)
{
    // A six-letter base name fills all 6 bytes copied, so strncpy adds no terminator.
    strncpy(monster_name, series.monster_base, file_name_size - 1);
    strncpy(map_name, series.map_base, file_name_size - 1);
    monster_name[file_name_size - 1] = '\0';
    map_name[file_name_size - 1] = '\0';
    // Works for indexes 0 to 9 only: 3 turns MONX00 into MONX30.
    monster_name[series_digit_at] = static_cast<char>('0' + index);
    map_name[series_digit_at] = static_cast<char>('0' + index);
}

bool transport_replacement(unsigned char code, unsigned char starwell_tile,
                           unsigned char* replacement)
{
    switch (code) {
    case cell_transport_44:
    case cell_transport_4c:
    case cell_transport_50:
        *replacement = cell_floor;
        return true;
    case cell_transport_48:
        *replacement = cell_blank;
        return true;
    case cell_starwell_mark:
        *replacement = starwell_tile;
        return true;
    default:
        // The caller's replacement keeps its value here.
        return false;
    }
}

bool holds_monster(unsigned char code)
{
    return code != cell_blank && code != cell_floor && code != cell_floor_0c;
}
