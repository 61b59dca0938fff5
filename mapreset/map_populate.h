// The world's fixed starting population: the Farreach monsters and their
// monster table, and the Corvis transports. Everything comes from the
// constant tables below; nothing is read from the game files.
#ifndef MAP_POPULATE_H
#define MAP_POPULATE_H

#include "file_access.h"
#include "game_files.h"

// One map cell and the code to put there. `row` comes first, unlike in
// mondata.
struct map_item {
    unsigned char row;
    unsigned char col;
    unsigned char tile;
};

// A heap array of items; the receiver releases `items` with free.
struct item_list {
    map_item* items;
    int count;
};

// The Farreach monster table: slot 0 empty, slots 1 to 31 one monster each.
extern const mondata sablethorn_mondata;
extern const map_item corvis_trans_1;
extern const map_item corvis_trans_2;
extern const map_item corvis_trans_3;
extern const map_item corvis_trans_4;

// The repopulation, in its order: Farreach monsters on MAPX00, their table
// at the start of MONX00, the Corvis transports on MAPG80.
void populate_maps();
void write_farreach_monsters();
void write_sablethorn_monster_data();
void write_corvis_transports();

// Item n of the Farreach list is slot n + 1 of sablethorn_mondata.
item_list build_farreach_monsters();
item_list build_corvis_transports();

// Opens the named map for update, writes the list and closes it.
void write_items(const char* name, item_list list);
void write_item_list(file_info* map, item_list list);
// Overwrites the item's cell; its former code is not read.
void add_tile(file_info* map, map_item item);

#endif
