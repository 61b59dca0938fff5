// The configuration record of "N2.CFG": 8 status bytes as stored in the file,
// and the options decoded from them. Byte 1 is Autosave, byte 2 the Frame
// Limiter, byte 3 a value carried through unchanged; the rest are written
// with fixed values.
#ifndef CFG_RECORD_H
#define CFG_RECORD_H

#include "file_access.h"

struct cfg_data {
    unsigned char status[8];
};
static_assert(sizeof(cfg_data) == 8, "the record is stored byte for byte");

struct n2cfg {
    int status3;        // byte 3, 0 to 255
    bool autosave;      // byte 1
    bool frame_limiter; // byte 2
};

// Bytes 0 to 5 become 00 00 01 02 00 00; bytes 6 and 7 are not touched.
void set_defaults(cfg_data* data);

// An index outside 0 to 7 prints "Index out of bounds\n" on standard output
// and touches nothing; the reads then return 0 (false).
int get_status(const cfg_data* data, int index);
// A flag is set only when its byte holds exactly 1.
bool get_status_bool(const cfg_data* data, int index);
// Stores the low 8 bits of value.
void set_status(cfg_data* data, int index, int value);
// Stores 1 or 0.
void set_status_bool(cfg_data* data, int index, bool value);

// Overlays the record with the file's bytes; a missing (absent or empty) file
// leaves it as it was. More than 8 bytes: "Invalid file size". The stream
// stays open for reading until the record is saved or the file released.
void get_cfg_data(file_info* file, cfg_data* data);
// Replaces the file's contents with the 8 bytes of the record, creating the
// file if it is missing.
void save_cfg_data(file_info* file, const cfg_data* data);

// The defaults, overlaid from the file unless defaults_only is set (the file
// is then not looked at).
n2cfg get_n2cfg(file_info* file, bool defaults_only);
// Writes the record for the options: byte 3 from status3, bytes 1 and 2 as
// flags, every other byte 0.
void save_n2cfg(file_info* file, n2cfg options);

#endif
