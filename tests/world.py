"""A synthetic Norvath II game folder for the mapreset scenarios.

The 29 data files are built in memory from small descriptions, and `reset`
is a model of what mapreset does to them, written from the game's rules and
not from the program: scenarios take their expected output and files from
it and pin a few bytes and lines literally besides, so that a misreading
shared by the model and the program cannot hide.
"""

import dataclasses
from typing import Dict, List, Optional, Tuple

from scenario import pattern

PLAYER = "PLAYER"
# Pairs in the order the reset opens them: monster file, then map file.
PAIRS = ([("MONX%d0" % i, "MAPX%d0" % i) for i in range(0, 5)]
         + [("MONG%d0" % i, "MAPG%d0" % i) for i in range(1, 10)])
MONSTER_FILES = [mon for mon, _ in PAIRS]
MAP_FILES = [map_ for _, map_ in PAIRS]
# Every file in the order the reset opens it.
OPEN_ORDER = [PLAYER] + [name for pair in PAIRS for name in pair]

GRID = 4096
SLOTS = 32
MONDATA = 160
STARWELL_AT = 58

TRANSPORTS = {0x44: 0x08, 0x4C: 0x08, 0x50: 0x08, 0x48: 0x00}
STARWELL_MARK = 0xC0
NO_MONSTER = (0x00, 0x08, 0x0C)
# Codes the transport pass acts on; backgrounds avoid them.
PASS_CODES = set(TRANSPORTS) | {STARWELL_MARK}

# The Farreach monster table, array by array, slot 0 first.
SABLETHORN = bytes.fromhex(
    # col
    "00 1F 20 21 1F 21 1F 20 21 1C 1D 1E 1F 20 21 22"
    "23 24 1F 20 21 1D 1E 22 23 1C 24 20 20 20 20 20"
    # row
    "00 1F 1F 1F 20 20 21 21 21 27 27 27 27 27 27 27"
    "27 27 28 28 28 28 28 28 28 28 28 29 1E 1D 1C 1B"
    # extra
    "00" + " FF" * 31 +
    # tile
    "00 3C 3C 3C 34 34 38 38 38 3C 3C 3C 3C 3C 3C 3C"
    "3C 3C 38 34 38 FC F8 F8 FC F8 F8 F4 F4 F8 3C FC"
    # under
    "00" + " 08" * 31)
assert len(SABLETHORN) == MONDATA

# The same 31 monsters as the Farreach list gives them: (row, col, tile) in
# decimal, list number 0 first. Typed apart from the table above on purpose.
FARREACH_LIST = [
    (31, 31, 0x3C), (31, 32, 0x3C), (31, 33, 0x3C), (32, 31, 0x34), (32, 33, 0x34),
    (33, 31, 0x38), (33, 32, 0x38), (33, 33, 0x38), (39, 28, 0x3C), (39, 29, 0x3C),
    (39, 30, 0x3C), (39, 31, 0x3C), (39, 32, 0x3C), (39, 33, 0x3C), (39, 34, 0x3C),
    (39, 35, 0x3C), (39, 36, 0x3C), (40, 31, 0x38), (40, 32, 0x34), (40, 33, 0x38),
    (40, 29, 0xFC), (40, 30, 0xF8), (40, 34, 0xF8), (40, 35, 0xFC), (40, 28, 0xF8),
    (40, 36, 0xF8), (41, 32, 0xF4), (30, 32, 0xF4), (29, 32, 0xF8), (28, 32, 0x3C),
    (27, 32, 0xFC),
]
assert FARREACH_LIST == [(SABLETHORN[32 + s], SABLETHORN[s], SABLETHORN[96 + s])
                         for s in range(1, SLOTS)]
CORVIS_LIST = [(40, 9, 0x4C), (46, 50, 0x4C), (47, 15, 0x48), (61, 61, 0x4C)]

CLOSING = "Game map reset.  Start Norvath II and create a new character.\n"


def at(row: int, col: int) -> int:
    return row * 64 + col


def neutral(length: int, seed: int) -> bytearray:
    """Reproducible bytes without any code that the transport pass acts on."""
    out = bytearray(pattern(length, seed))
    for i, b in enumerate(out):
        if b in PASS_CODES:
            out[i] = b ^ 0x01
    return out


def player(tile: int, length: int = 64, seed: int = 7) -> bytes:
    data = bytearray(pattern(length, seed))
    data[STARWELL_AT] = tile
    return bytes(data)


def map_file(cells: Optional[Dict[int, int]] = None, length: int = GRID, seed: int = 11,
             background: Optional[bytes] = None) -> bytes:
    """A map of neutral codes, with the given offsets set to the given codes.
    Offsets from 4096 on lie in the tail behind the grid."""
    data = bytearray(background) if background is not None else neutral(length, seed)
    for offset, code in (cells or {}).items():
        data[offset] = code
    return bytes(data)


@dataclasses.dataclass
class Slot:
    row: int
    col: int
    tile: int
    under: int
    extra: int = 0


def monster_file(slots: Optional[Dict[int, Slot]] = None, length: int = MONDATA,
                 seed: int = 13, filler: bool = True) -> bytes:
    """A monster file with the given slots. With filler, every other slot is
    empty (tile 0) but holds arbitrary col, row, extra and under entries,
    and the bytes behind the record are arbitrary too."""
    data = bytearray(pattern(length, seed) if filler else bytes(length))
    for slot in range(SLOTS):
        data[96 + slot] = 0
    for slot, s in (slots or {}).items():
        data[slot] = s.col
        data[32 + slot] = s.row
        data[64 + slot] = s.extra
        data[96 + slot] = s.tile
        data[128 + slot] = s.under
    return bytes(data)


def quiet_world() -> Dict[str, bytes]:
    """Every map neutral, every slot of every monster file empty (with
    arbitrary entries besides the tile) and the starwell tile 0: a reset
    that changes no cell of the 14 maps."""
    files = {PLAYER: player(0x00)}
    for n, (mon, map_) in enumerate(PAIRS):
        files[mon] = monster_file(seed=400 + n)
        files[map_] = map_file(seed=100 + n)
    return files


def busy_world() -> Dict[str, bytes]:
    """Transports, starwell marks and monsters on every map, in places that
    differ from map to map, over files of varied lengths."""
    files = {PLAYER: player(0x5A, length=90)}
    for n, (mon, map_) in enumerate(PAIRS):
        cells = {}
        codes = [0x44, 0x48, 0x4C, 0x50, 0xC0]
        for k, code in enumerate(codes):
            cells[at((n * 3 + k * 7) % 64, (n * 5 + k * 11) % 64)] = code
        slots = {}
        for k in range(1 + n % 4):
            row, col = (10 + n + k * 9) % 64, (50 - n * 2 - k * 5) % 64
            slots[(n + k * 5) % SLOTS] = Slot(row, col, 0x30 + k, 0x08 + k,
                                              extra=0xA0 + n)
            cells[at(row, col)] = 0x90 + n
        files[mon] = monster_file(slots, length=MONDATA + (n % 3) * 40, seed=200 + n)
        files[map_] = map_file(cells, length=GRID + (n % 2) * 64, seed=300 + n)
    return files


def reset(files: Dict[str, bytes], verbose: bool) -> Tuple[Dict[str, bytes], str]:
    """The model: the folder after one run of mapreset, and its output."""
    out: List[str] = []

    def say(text):
        if verbose:
            out.append(text)

    after = {name: bytearray(data) for name, data in files.items()}
    say("Resetting player file\n")
    say("Opening file PLAYER\n")
    say("Saving starwell tile from player file\n")
    starwell = after[PLAYER][STARWELL_AT]
    say("Clearing contents of player file\n")
    after[PLAYER] = bytearray(len(after[PLAYER]))
    say("Resetting map/mon files\n")
    for mon, map_ in PAIRS:
        grid, record = after[map_], after[mon]
        say("Opening files %s, %s\n" % (map_, mon))
        say("Removing transport\n")
        for offset in range(GRID):
            code = grid[offset]
            if code in TRANSPORTS or code == STARWELL_MARK:
                say(" Transport: 0x%02x - offset 0x%04x = row 0x%02x, col 0x%02x\n"
                    % (code, offset, offset // 64, offset % 64))
                grid[offset] = TRANSPORTS.get(code, starwell)
        say("Removing monsters\n")
        for slot in range(SLOTS):
            col, row = record[slot], record[32 + slot]
            tile, under = record[96 + slot], record[128 + slot]
            if row >= 64 or col >= 64:
                if tile:
                    say(" Monster: slot %d outside the map - row 0x%02x, col 0x%02x, skipped\n"
                        % (slot, row, col))
                continue
            offset = row * 64 + col
            if tile and grid[offset] not in NO_MONSTER:
                say(" Monster: 0x%02x - offset 0x%04x = row 0x%02x, col 0x%02x\n"
                    % (grid[offset], offset, row, col))
                grid[offset] = under
        after[mon] = bytearray(len(record))
    say("Repopulating maps\n")
    say("Adding monsters to Farreach map...\n")
    for n, (row, col, tile) in enumerate(FARREACH_LIST):
        say(" Writing: 0x%02x - list number 0x%04x = row 0x%02x, col 0x%02x\n"
            % (tile, n, row, col))
        after["MAPX00"][row * 64 + col] = tile
    say("Updating Farreach mon file...\n")
    after["MONX00"][:MONDATA] = SABLETHORN
    say("Adding transports to Corvis map...\n")
    for n, (row, col, tile) in enumerate(CORVIS_LIST):
        say(" Writing: 0x%02x - list number 0x%04x = row 0x%02x, col 0x%02x\n"
            % (tile, n, row, col))
        after["MAPG80"][row * 64 + col] = tile
    out.append(CLOSING)
    return {name: bytes(data) for name, data in after.items()}, "".join(out)


def changed(before: Dict[str, bytes], after: Dict[str, bytes]) -> Dict[str, bytes]:
    """The files of after that differ from before, as a scenario's `after`."""
    return {name: data for name, data in after.items() if before.get(name) != data}
