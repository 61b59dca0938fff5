#include "map_reset.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "target_limits.h"

unsigned char debug = 0;

// One file of the check: it must open for update and be long enough; a file
// that clear_file will zero must also fit into one transfer of this target.
static void check_file(const char* name, int32_t min_size, bool cleared)
{
    file_info* file = stat_file(name);
    open_file(file, "r+b");
    int32_t size = recorded_size(file);
    bool too_large = file->kind == kind_too_large;
    close_file(file);
    if (too_large)
        fatal_error(name, "File too large for this system");
    if (size < min_size)
        fatal_error(name, "File too short");
    if (cleared && size > max_clear_size)
        fatal_error(name, "File too large for this system");
}

static void check_series(const map_series& series)
{
    char monster_name[file_name_size];
    char map_name[file_name_size];
    for (int index = series.first_index; index <= series.last_index; ++index) {
        pair_names(series, index, monster_name, map_name);
        check_file(monster_name, mondata_size, true);
        check_file(map_name, grid_size, false);
    }
}

void check_game_files()
{
    check_file(player_file_name, player_min_size, true);
    check_series(x_series);
    check_series(g_series);
}

unsigned char reset_player_file()
{
    if (debug)
        printf("Opening file %s\n", player_file_name);
    file_info* player = stat_file(player_file_name);
    open_file(player, "r+b");
    if (debug)
        printf("Saving starwell tile from player file\n");
    unsigned char starwell_tile = get_starwell_tile(player);
    if (debug)
        printf("Clearing contents of player file\n");
    clear_file(player);
    close_file(player);
    return starwell_tile;
}

unsigned char get_starwell_tile(file_info* player)
{
    // Stays 0 should the file end before the tile; check_game_files makes
    // sure that it does not.
    unsigned char tile = 0;
    seek_through_file(player, starwell_offset, SEEK_SET);
    read_from_file(player, &tile, 1);
    return tile;
}

void clear_file(file_info* file)
{
    int32_t length = recorded_size(file);
    // A block holds at least one byte; an empty file is then reported by
    // the write, which refuses a count of 0.
    data_block* blanks = get_block(file->name, length > 0 ? length : 1);
    init_blanks(blanks, length);
    seek_through_file(file, 0, SEEK_SET);
    write_block_to_file(file, blanks, length);
    free_block(blanks);
}

void init_blanks(data_block* buffer, int32_t count)
{
    if (count > 0)
        zero_block(buffer, count);
}

void reset_map_file(const char* monster_base, const char* map_base, int first_index,
                    int last_index, unsigned char starwell_tile)
{
    map_series series = {monster_base, map_base, first_index, last_index};
    char monster_name[file_name_size];
    char map_name[file_name_size];
    for (int index = first_index; index <= last_index; ++index) {
        pair_names(series, index, monster_name, map_name);
        if (debug)
            printf("Opening files %s, %s\n", map_name, monster_name);
        file_info* monsters = stat_file(monster_name);
        open_file(monsters, "r+b");
        file_info* map = stat_file(map_name);
        open_file(map, "r+b");
        remove_transport(map, starwell_tile);
        remove_monsters(map, monsters);
        clear_file(monsters);
        close_file(map);
        close_file(monsters);
    }
}

void remove_transport(file_info* map, unsigned char starwell_tile)
{
    if (debug)
        printf("Removing transport\n");
    for (int32_t row = 0; row < grid_side; ++row) {
        // The cells of a row are read together; one that cannot be read (the
        // map ends early) keeps code 0 and is left alone.
        unsigned char codes[grid_side];
        memset(codes, 0, sizeof codes);
        seek_through_file(map, cell_offset(row, 0), SEEK_SET);
        read_from_file(map, codes, grid_side);
        for (int32_t col = 0; col < grid_side; ++col) {
            unsigned char replacement = 0;
            if (!transport_replacement(codes[col], starwell_tile, &replacement))
                continue;
            int32_t offset = cell_offset(row, col);
            if (debug)
                printf(" Transport: 0x%02x - offset 0x%04x = row 0x%02x, col 0x%02x\n",
                       static_cast<unsigned>(codes[col]), static_cast<unsigned>(offset),
                       static_cast<unsigned>(row), static_cast<unsigned>(col));
            seek_through_file(map, offset, SEEK_SET);
            write_to_file(map, &replacement, 1);
        }
    }
}

void remove_monsters(file_info* map, file_info* monsters)
{
    if (debug)
        printf("Removing monsters\n");
    // Entries that the file does not deliver stay 0: an empty slot.
    mondata slots;
    memset(&slots, 0, sizeof slots);
    seek_through_file(monsters, 0, SEEK_SET);
    read_from_file(monsters, slots.col, monster_slots);
    read_from_file(monsters, slots.row, monster_slots);
    seek_through_file(monsters, static_cast<int32_t>(offsetof(mondata, tile)), SEEK_SET);
    read_from_file(monsters, slots.tile, monster_slots);
    read_from_file(monsters, slots.under, monster_slots);

    for (int slot = 0; slot < monster_slots; ++slot) {
        unsigned char row = slots.row[slot];
        unsigned char col = slots.col[slot];
        bool used = slots.tile[slot] != 0;
        // A position off the grid would address another row or the bytes
        // behind the grid: such a slot is neither read nor written.
        if (row >= grid_side || col >= grid_side) {
            if (used && debug)
                printf(" Monster: slot %d outside the map - row 0x%02x, col 0x%02x, skipped\n",
                       slot, static_cast<unsigned>(row), static_cast<unsigned>(col));
            continue;
        }
        int32_t offset = cell_offset(row, col);
        unsigned char code = 0;
        seek_through_file(map, offset, SEEK_SET);
        read_from_file(map, &code, 1);
        if (!used || !holds_monster(code))
            continue;
        if (debug)
            printf(" Monster: 0x%02x - offset 0x%04x = row 0x%02x, col 0x%02x\n",
                   static_cast<unsigned>(code), static_cast<unsigned>(offset),
                   static_cast<unsigned>(row), static_cast<unsigned>(col));
        seek_through_file(map, offset, SEEK_SET);
        write_to_file(map, &slots.under[slot], 1);
    }
}
