// mapreset: puts the game world back into its starting state, in place.
// "mapreset -d" reports every step and every changed cell.
#include <stdio.h>
#include <string.h>

#include "file_system.h"
#include "game_files.h"
#include "map_populate.h"
#include "map_reset.h"

int main(int argc, char** argv)
{
    guard_standard_streams();
    if (argc == 2 && strcmp(argv[1], "-d") == 0)
        debug = 1;

    // The player file is zeroed first and holds the only copy of the
    // starwell tile: nothing may be written until every file is known to
    // be there and usable.
    check_game_files();

    if (debug)
        printf("Resetting player file\n");
    unsigned char starwell_tile = reset_player_file();

    if (debug)
        printf("Resetting map/mon files\n");
    reset_map_file(x_series.monster_base, x_series.map_base, x_series.first_index,
                   x_series.last_index, starwell_tile);
    reset_map_file(g_series.monster_base, g_series.map_base, g_series.first_index,
                   g_series.last_index, starwell_tile);

    if (debug)
        printf("Repopulating maps\n");
    populate_maps();

    printf("Game map reset.  Start Norvath II and create a new character.\n");
    return 0;
}
