// The game's data files as mapreset sees them: which files it touches, where
// it reads and writes in them, and what it does with each cell code. The
// files carry no header; every value is one unsigned byte at a fixed offset.
#ifndef GAME_FILES_H
#define GAME_FILES_H

#include <stdint.h>

// The player file and its starwell tile.
extern const char player_file_name[];
static const int32_t starwell_offset = 58;
static const int32_t player_min_size = starwell_offset + 1;

// Map and monster files come in pairs. A pair's names are its series' base
// names with the fifth character set to the digit of the pair's index.
struct map_series {
    const char* monster_base;
    const char* map_base;
    int first_index;
    int last_index;
};
extern const map_series x_series;
extern const map_series g_series;
static const int series_digit_at = 4;
static const int file_name_size = 7; // six letters and the terminator

// Writes the pair's names into the two buffers of file_name_size bytes.
void pair_names(const map_series& series, int index, char* monster_name, char* map_name);

// A map is a grid of 64 by 64 one-byte cells, row by row; bytes behind the
// grid belong to the game and are never read or written.
static const int32_t grid_side = 64;
static const int32_t grid_size = grid_side * grid_side;

inline int32_t cell_offset(int32_t row, int32_t col)
{
    return row * grid_side + col;
}

// The record at the start of a monster file: one entry per slot in each
// array. `col` comes before `row` here, unlike in map_item.
static const int monster_slots = 32;
struct mondata {
    unsigned char col[monster_slots];
    unsigned char row[monster_slots];
    unsigned char extra[monster_slots]; // never read by the reset
    unsigned char tile[monster_slots];  // 0 marks an empty slot
    unsigned char under[monster_slots]; // what the reset puts back on the cell
};
static_assert(sizeof(mondata) == 160, "a monster file record is 160 bytes");
static const int32_t mondata_size = sizeof(mondata);

// The three files that the repopulation names directly.
extern const char farreach_map_name[];
extern const char farreach_monster_name[];
extern const char corvis_map_name[];

// Cell codes.
static const unsigned char cell_blank = 0x00;
static const unsigned char cell_floor = 0x08;
static const unsigned char cell_floor_0c = 0x0C;
static const unsigned char cell_transport_44 = 0x44;
static const unsigned char cell_transport_48 = 0x48;
static const unsigned char cell_transport_4c = 0x4C;
static const unsigned char cell_transport_50 = 0x50;
static const unsigned char cell_starwell_mark = 0xC0;

// The transport pass's rule: true, with the cell's new code, when the code
// found is a transport or the starwell mark; false for every other code.
bool transport_replacement(unsigned char code, unsigned char starwell_tile,
                           unsigned char* replacement);
// The monster pass's rule: false for the codes that hold no monster.
bool holds_monster(unsigned char code);

#endif
