/*
 * Puts the fixed population into maps that the reset has already emptied. The two cell lists are
 * built on the heap from the constants, written one byte per item through an open map, and freed
 * by the function that asked for them. The monster table goes to its own file as one block. Map
 * and table must agree, since the next reset finds the monsters to remove by the table's
 * positions.
 */
#include "map_populate.h"

#include <stdio.h>
#include <stdlib.h>

#include "map_reset.h"

// clang-format off
const mondata sablethorn_mondata = {
    // col
    {0x00, 0x1F, 0x20, 0x21, 0x1F, 0x21, 0x1F, 0x20, 0x21, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22,
     0x23, 0x24, 0x1F, 0x20, 0x21, 0x1D, 0x1E, 0x22, 0x23, 0x1C, 0x24, 0x20, 0x20, 0x20, 0x20, 0x20},
    // row
    {0x00, 0x1F, 0x1F, 0x1F, 0x20, 0x20, 0x21, 0x21, 0x21, 0x27, 0x27, 0x27, 0x27, 0x27, 0x27, 0x27,
     0x27, 0x27, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x29, 0x1E, 0x1D, 0x1C, 0x1B},
    // extra
    {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    // tile
    {0x00, 0x3C, 0x3C, 0x3C, 0x34, 0x34, 0x38, 0x38, 0x38, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C,
     0x3C, 0x3C, 0x38, 0x34, 0x38, 0xFC, 0xF8, 0xF8, 0xFC, 0xF8, 0xF8, 0xF4, 0xF4, 0xF8, 0x3C, 0xFC},
    // under
    {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
     0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
};
// clang-format on

const map_item corvis_trans_1 = {0x28, 0x09, 0x4C};
const map_item corvis_trans_2 = {0x2E, 0x32, 0x4C};
// Unlike the other three, this code is reset to blank, not to floor.
const map_item corvis_trans_3 = {0x2F, 0x0F, 0x48};
const map_item corvis_trans_4 = {0x3D, 0x3D, 0x4C};

// Slot 0 is left out: its tile 0 would blank the cell at row 0, column 0.
static const int farreach_monster_count = monster_slots - 1;
// Must match the assignments in build_corvis_transports: a smaller count overruns the array, a
// larger one writes uninitialised items to the map.
static const int corvis_transport_count = 4;

// The lists are small; a failed allocation is reported on the map that the
// list was meant for, before anything is written to it.
static item_list allocate_items(const char* name, int count)
{
    item_list list;
    list.items = static_cast<map_item*>(malloc(sizeof(map_item) * static_cast<size_t>(count)));
    if (list.items == nullptr)
        fatal_error(name, not_enough_memory);
    list.count = count;
    return list;
}

// Must follow reset_map_file, which would otherwise take the new monsters off the map again and
// zero their table.
void populate_maps()
{
    write_farreach_monsters();
    write_sablethorn_monster_data();
    write_corvis_transports();
}

void write_farreach_monsters()
{
    if (debug)
        printf("Adding monsters to Farreach map...\n");
    item_list list = build_farreach_monsters();
    write_items(farreach_map_name, list);
    free(list.items);
}

void write_corvis_transports()
{
    if (debug)
        printf("Adding transports to Corvis map...\n");
    item_list list = build_corvis_transports();
    write_items(corvis_map_name, list);
    free(list.items);
}

item_list build_farreach_monsters()
{
    item_list list = allocate_items(farreach_map_name, farreach_monster_count);
    for (int n = 0; n < list.count; ++n) {
        // Item 0 comes from slot 1: row 0x1F, column 0x1F, tile 0x3C, which lands at offset 31 *
        // 64 + 31 = 2015.
        list.items[n].row = sablethorn_mondata.row[n + 1];
        list.items[n].col = sablethorn_mondata.col[n + 1];
        list.items[n].tile = sablethorn_mondata.tile[n + 1];
    }
    return list;
}

item_list build_corvis_transports()
{
    item_list list = allocate_items(corvis_map_name, corvis_transport_count);
    list.items[0] = corvis_trans_1;
    list.items[1] = corvis_trans_2;
    list.items[2] = corvis_trans_3;
    list.items[3] = corvis_trans_4;
    return list;
}

void write_items(const char* name, item_list list)
{
    file_info* map = stat_file(name);
    // Update mode keeps the map's other cells; a "w" mode would empty the file.
    open_file(map, "r+b");
    write_item_list(map, list);
    close_file(map);
}

void write_item_list(file_info* map, item_list list)
{
    for (int n = 0; n < list.count; ++n) {
        const map_item& item = list.items[n];
        if (debug)
            printf(" Writing: 0x%02x - list number 0x%04x = row 0x%02x, col 0x%02x\n",
                   static_cast<unsigned>(item.tile), static_cast<unsigned>(n),
                   static_cast<unsigned>(item.row), static_cast<unsigned>(item.col));
        add_tile(map, item);
    }
}

void add_tile(file_info* map, map_item item)
{
    // Nothing checks the range here: row and column must be below 64, or the byte lands in another
    // row or behind the grid. Row 0x3D, column 0x3D gives 61 * 64 + 61 = 3965.
    seek_through_file(map, cell_offset(item.row, item.col), SEEK_SET);
    write_to_file(map, &item.tile, 1);
}

void write_sablethorn_monster_data()
{
    if (debug)
        printf("Updating Farreach mon file...\n");
    file_info* monsters = stat_file(farreach_monster_name);
    open_file(monsters, "r+b");
    seek_through_file(monsters, 0, SEEK_SET);
    // The struct is all single bytes without padding, so its memory image is the file's layout;
    // bytes after the first 160 stay as they are.
    write_to_file(monsters, &sablethorn_mondata, mondata_size);
    close_file(monsters);
}
