// A whole mapreset run on a game folder built from the fuzzer's bytes:
//
//   byte 0      bit 0 set: run as "mapreset -d"
//   byte 1      the starwell tile (PLAYER offset 58)
//   bytes 2-30  one length code for each of the 29 files, in the order the
//               tool opens them: PLAYER, then MONX00, MAPX00, ... MONG90, MAPG90
//   then        edits of 4 bytes each: file (mod 29), offset (16 bits, mod the
//               file's length), new byte
//
// A length code below 0xF8 gives a usable file (a map may run on behind its
// grid, a monster file behind its record); 0xF8 to 0xFF pick one of eight
// awkward lengths, some of them too short. The files start from reproducible
// contents that hold the codes the reset acts on, monster slots on and off
// the grid. After the run, every file must keep its length and no byte behind
// a map's grid may change; a refused run must have changed nothing, and a
// complete one must have left exactly what the reset and the repopulation
// describe, as modelled below.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game_files.h"
#include "map_populate.h"

int mapreset_program_main(int argc, char** argv);

namespace {

enum class kind { player, monsters, map };

struct game_file {
    std::string name;
    kind type;
    size_t min_size;
};

std::vector<game_file> game_files()
{
    std::vector<game_file> files = {{"PLAYER", kind::player, 59}};
    const char* series[2][3] = {{"MONX00", "MAPX00", "01234"}, {"MONG00", "MAPG00", "123456789"}};
    for (auto& s : series) {
        for (const char* digit = s[2]; *digit != '\0'; ++digit) {
            std::string mon = s[0], map = s[1];
            mon[4] = map[4] = *digit;
            files.push_back({mon, kind::monsters, 160});
            files.push_back({map, kind::map, 4096});
        }
    }
    return files;
}

const std::vector<game_file> files = game_files();

size_t file_length(uint8_t code, const game_file& file)
{
    size_t min = file.min_size;
    if (code >= 0xF8) {
        const size_t awkward[8] = {0, 1, min - 1, min / 2, min, min + 1, 2 * min, min + 4096};
        return awkward[code - 0xF8];
    }
    size_t extra = file.type == kind::player || (code & 0x40) ? (code & 0x3F) : 0;
    return min + extra;
}

std::string initial_contents(const game_file& file, size_t index, size_t length)
{
    std::string bytes = fuzz::pattern(length, static_cast<uint32_t>(100 + index));
    if (file.type == kind::map) {
        static const unsigned char codes[16] = {0x00, 0x08, 0x0C, 0x44, 0x48, 0x4C, 0x50, 0xC0,
                                                0x34, 0x38, 0x3C, 0xF4, 0xF8, 0xFC, 0x01, 0xFF};
        // One cell in eight holds one of the codes; the rest is floor, so
        // that a run writes a few hundred cells rather than thousands.
        for (size_t i = 0; i < length && i < 4096; ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            bytes[i] = static_cast<char>(b < 32 ? codes[b % 16] : 0x08);
        }
    } else if (file.type == kind::monsters) {
        for (size_t i = 0; i < length && i < 160; ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (i < 64) // col and row, a few of them off the grid
                b = b % 72;
            else if (i >= 96 && i < 128 && (b & 3) == 0) // a quarter of the slots empty
                b = 0;
            bytes[i] = static_cast<char>(b);
        }
    }
    return bytes;
}

unsigned char at(const std::string& bytes, size_t offset)
{
    return static_cast<unsigned char>(bytes[offset]);
}

// The folder after a complete run, worked out from the folder before.
fuzz::folder model_reset(fuzz::folder world)
{
    std::string& player = world["PLAYER"];
    unsigned char starwell = at(player, 58);
    player.assign(player.size(), '\0');
    for (size_t i = 1; i < files.size(); i += 2) {
        std::string& mon = world[files[i].name];
        std::string& map = world[files[i + 1].name];
        for (size_t offset = 0; offset < 4096; ++offset) {
            unsigned char code = at(map, offset);
            if (code == 0x44 || code == 0x4C || code == 0x50)
                map[offset] = 0x08;
            else if (code == 0x48)
                map[offset] = 0x00;
            else if (code == 0xC0)
                map[offset] = static_cast<char>(starwell);
        }
        for (size_t slot = 0; slot < 32; ++slot) {
            unsigned char col = at(mon, slot), row = at(mon, 32 + slot);
            unsigned char tile = at(mon, 96 + slot), under = at(mon, 128 + slot);
            if (row >= 64 || col >= 64 || tile == 0) // off the grid: left alone
                continue;
            size_t offset = row * 64u + col;
            unsigned char code = at(map, offset);
            if (code != 0x00 && code != 0x08 && code != 0x0C)
                map[offset] = static_cast<char>(under);
        }
        mon.assign(mon.size(), '\0');
    }
    const mondata& table = sablethorn_mondata;
    std::string& farreach = world["MAPX00"];
    for (size_t slot = 1; slot < 32; ++slot)
        farreach[table.row[slot] * 64u + table.col[slot]] = static_cast<char>(table.tile[slot]);
    memcpy(&world["MONX00"][0], &table, sizeof table);
    for (const map_item* item : {&corvis_trans_1, &corvis_trans_2, &corvis_trans_3,
                                 &corvis_trans_4})
        world["MAPG80"][item->row * 64u + item->col] = static_cast<char>(item->tile);
    return world;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init("mapreset");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::byte_reader in(data, size);
    bool verbose = (in.byte() & 1) != 0;
    unsigned char starwell = in.byte();

    fuzz::folder before;
    bool usable = true;
    std::vector<size_t> lengths;
    for (size_t i = 0; i < files.size(); ++i) {
        size_t length = file_length(in.byte(), files[i]);
        lengths.push_back(length);
        usable = usable && length >= files[i].min_size;
        before[files[i].name] = initial_contents(files[i], i, length);
    }
    if (lengths[0] > 58)
        before["PLAYER"][58] = static_cast<char>(starwell);
    while (!in.empty()) {
        size_t which = in.byte() % files.size();
        size_t offset = in.number(2);
        unsigned char value = in.byte();
        if (lengths[which] > 0)
            before[files[which].name][offset % lengths[which]] = static_cast<char>(value);
    }

    fuzz::enter_scratch();
    for (const auto& [name, bytes] : before)
        fuzz::write_file(name, bytes);
    auto reset = [verbose] {
        char program[] = "mapreset";
        char switch_d[] = "-d";
        char* argv[] = {program, verbose ? switch_d : nullptr, nullptr};
        mapreset_program_main(verbose ? 2 : 1, argv);
    };
    fuzz::outcome result = fuzz::run(reset);
    fuzz::folder after = fuzz::read_folder();

    std::string difference;
    if (after.size() != before.size())
        fuzz::fail("mapreset: %zu files before the run, %zu after", before.size(), after.size());
    for (const game_file& file : files) {
        const std::string& old_bytes = before[file.name];
        const std::string& new_bytes = after[file.name];
        if (new_bytes.size() != old_bytes.size())
            fuzz::fail("mapreset: %s was %zu bytes and is %zu", file.name.c_str(),
                       old_bytes.size(), new_bytes.size());
        if (file.type == kind::map && old_bytes.size() > 4096 &&
            old_bytes.compare(4096, std::string::npos, new_bytes, 4096, std::string::npos) != 0)
            fuzz::fail("mapreset: %s changed behind its grid", file.name.c_str());
    }
    if (!usable) {
        if (!result.exited || result.status != -1)
            fuzz::fail("mapreset: a file too short for the reset was not refused");
        difference = fuzz::folder_difference(before, after);
        if (!difference.empty())
            fuzz::fail("mapreset: a refused run changed the folder: %s", difference.c_str());
    } else {
        if (result.exited)
            fuzz::fail("mapreset: a usable folder ended the run with status %d", result.status);
        difference = fuzz::folder_difference(model_reset(before), after);
        if (!difference.empty())
            fuzz::fail("mapreset: the reset differs from its description: %s",
                       difference.c_str());
        static const char closing[] =
            "Game map reset.  Start Norvath II and create a new character.\n";
        const std::string& out = fuzz::output();
        if (out.size() < sizeof closing - 1 ||
            out.compare(out.size() - (sizeof closing - 1), std::string::npos, closing) != 0)
            fuzz::fail("mapreset: the run did not end with its closing message");
    }
    fuzz::leave_scratch();
    return 0;
}
