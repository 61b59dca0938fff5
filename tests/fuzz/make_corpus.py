#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into tests/fuzz/corpus/<target>/.

    make_corpus.py --bindir build/sanitize/bin

Patch seeds are written by the host tool write_patch from descriptions made with
the scenario vocabulary (tests/scenario.py), against the game folder that
fuzz_patch.cpp builds; the round trip's seeds are plans, a few random and
one for each shape that names a file in two records; the configuration seeds
start from the file that `cfgedit --gen-defaults` writes. The seeds are
committed; run this again only when a target's input format changes.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from scenario import (add, append, copy, datarec, filerec, inplace, pattern, patch, raw,  # noqa: E402
                      rename, replace, truncate)

# The game folder of fuzz_patch.cpp.
GAME = pattern(3000, 11)
DATA1 = pattern(700, 12)
DATA2 = pattern(300, 13)


def patch_seeds():
    def rep(data, offset, length, fill=0xA5):
        return replace(offset, data[offset:offset + length], bytes([fill]) * length)

    game = inplace("GAME.EXE", GAME, rep(GAME, 100, 16), rep(GAME, 2000, 40),
                   append(3000, b"new tail of the game"))
    copied = copy("DATA1.DAT", "COPY.DAT", DATA1, rep(DATA1, 10, 5), truncate(600, DATA1[600:]))
    renamed = rename("DATA2.DAT", "NEW.DAT", DATA2, rep(DATA2, 0, 8), append(300, b"more"))
    added = add("ADDED.DAT", append(0, pattern(32, 5)), append(32, b"0123456789"))
    return {
        "inplace": patch(game),
        "copy": patch(copied),
        "rename": patch(renamed),
        "add": patch(added),
        "all": patch(game, copied, renamed, added),
        "header_only": patch(),
        "old_bytes_differ": patch(inplace("GAME.EXE", GAME, replace(5, b"xyz", b"abc"))),
        "size_differs": patch(inplace("DATA2.DAT", 299, rep(DATA2, 1, 1))),
        "names_outside": patch(inplace("../CANARY", 15, replace(0, b"c", b"X")),
                               copy("GAME.EXE", "/tmp/CANARY", GAME),
                               add("sub/x", append(0, b"x")),
                               rename("DATA1.DAT", "..\\CANARY", DATA1)),
        "destination_taken": patch(copy("GAME.EXE", "DATA1.DAT", GAME, rep(GAME, 0, 4))),
        "stray_byte": patch(inplace("DATA2.DAT", DATA2, rep(DATA2, 7, 3)), raw(b"\x00")),
        "unknown_types": patch(filerec(9, "GAME.EXE", "X.DAT", 3000),
                               inplace("DATA2.DAT", DATA2, datarec(7, 0, 4, b"abcd"))),
        "truncate_to_nothing": patch(inplace("DATA2.DAT", DATA2, truncate(0, DATA2))),
        "copy_empty": patch(copy("EMPTY.DAT", "E2.DAT", 0)),
        "patches_itself": patch(inplace("FUZZ.PAT", 0, replace(0, b"PZ", b"QQ"))),
        "far_offset": patch(inplace("DATA1.DAT", DATA1, append(0x7FFFF000, b"far"))),
    }


def write_patch_seeds(write_patch, out):
    for name, description in patch_seeds().items():
        subprocess.run([write_patch, os.path.join(out, name)],
                       input=description.description().encode(), check=True)


def write_cfg_seeds(cfgedit, out):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([cfgedit, "--gen-defaults"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "N2.CFG"), "rb") as f:
            defaults = f.read()
    seeds = {"defaults": defaults, "empty": b"", "three": b"\x00\x01\x00",
             "too_long": defaults + b"\x00",
             "flags_two": defaults[:1] + b"\x02\x02" + b"\x07" + defaults[4:],
             "all_set": b"\xff\x01\x01\xff\xff\xff\xff\xff"}
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


# fuzz_mapreset.cpp's input: flags, starwell tile, 29 length codes, edits.
PLAYER, FILES = 0, 29


def mapreset_input(verbose, tile, lengths=None, edits=()):
    codes = bytearray(FILES)
    for index, code in (lengths or {}).items():
        codes[index] = code
    data = bytearray([1 if verbose else 0, tile]) + codes
    for index, offset, value in edits:
        data += bytes([index, offset & 0xFF, offset >> 8, value])
    return bytes(data)


def map_index(pair):
    return 2 + 2 * pair


def mon_index(pair):
    return 1 + 2 * pair


def write_mapreset_seeds(out):
    cell = lambda row, col: row * 64 + col  # noqa: E731
    seeds = {
        "verbose": mapreset_input(True, 0x21),
        "quiet_long_files": mapreset_input(False, 0xC0, {map_index(0): 0x7F, mon_index(3): 0x50,
                                                         PLAYER: 0x3F}),
        "map_missing": mapreset_input(True, 0x10, {map_index(8): 0xF8}),
        "player_short": mapreset_input(False, 0x10, {PLAYER: 0xFA}),
        # A monster in slot 0 of MONX10 on a transport, one off the grid.
        "monsters": mapreset_input(True, 0x33, edits=[
            (mon_index(1), 0, 5), (mon_index(1), 32, 6), (mon_index(1), 96, 0x34),
            (mon_index(1), 128, 0x08), (map_index(1), cell(6, 5), 0x44),
            (mon_index(2), 1, 10), (mon_index(2), 33, 200), (mon_index(2), 97, 0x38)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


# fuzz_patch_roundtrip.cpp's plans, written as its reader takes them (see its
# header comment); every count chosen here fits the file, so that the reader
# takes exactly these bytes.
FILE_KIND = {"none": 0, "inplace": 1, "copy": 2, "rename": 3}
TAIL = {"none": 0, "append": 1, "truncate": 2, "truncate_append": 3}
SECOND = {"none": 0, "patched_later": 1, "copied_later": 2, "patched_again": 3,
          "renamed_later": 4}


def le(value, size):
    return value.to_bytes(size, "little")


def records(replacements, tail):
    """replacements: (gap, size) pairs, gaps below 256 and sizes 1 to 64;
    tail: ("append", size of 1 to 64), ("truncate", cut),
    ("truncate_append", cut, size no more than the cut takes off) or None.
    The choice byte's counts are the caller's."""
    data = bytearray()
    if tail and tail[0].startswith("truncate"):
        data += le(tail[1] - 1, 2)  # the reader adds one
    for gap, size in replacements:
        data += le(gap, 2) + bytes([size - 1]) + bytes((0x80 + i) % 256 for i in range(size))
    if tail and tail[0] == "append":
        data += bytes([tail[1] - 1]) + bytes(range(tail[1]))
    if tail and tail[0] == "truncate_append":
        data += bytes([tail[2] - 1]) + bytes(range(tail[2]))
    return bytes(data)


def planned_file(length, kind="none", replacements=(), tail=None, second="none",
                 empty_first=False, empty_second=False, more=((), None)):
    """One game file's bytes: its first record and maybe a second one."""
    tail_word = tail[0] if tail else "none"
    choice = FILE_KIND[kind] + 4 * len(replacements) + 20 * TAIL[tail_word]
    shape = SECOND[second] | (8 if empty_first else 0) | (16 if empty_second else 0)
    data = le(length - 1, 2) + bytes([choice, shape])
    if kind == "none":
        return data
    data += records(replacements, tail)
    if second != "none":
        more_replacements, more_tail = more
        more_word = more_tail[0] if more_tail else "none"
        data += bytes([len(more_replacements) + 5 * TAIL[more_word]])
        data += records(more_replacements, more_tail)
    return data


def roundtrip_plan(files, adds=(), empty_add=False, cut=(0, 0), changes=b""):
    """files: planned_file bytes; adds: the sizes of each added file's
    appends; cut: (mode, step), mode the sum of 1 for a removal, 2 for torn
    and 4 for a power cut; changes: a power cut's bytes for the changes of
    its step."""
    data = bytearray([len(files) - 1])
    for f in files:
        data += f
    data += bytes([len(adds) | (4 if empty_add else 0)])
    for appends in adds:
        data += bytes([len(appends) - 1])
        for size in appends:
            data += bytes([size - 1]) + bytes((0x40 + i) % 256 for i in range(size))
    data += bytes([7]) + le(0, 2)  # no disturbance
    data += bytes([cut[0]]) + le(cut[1], 2) + changes
    return bytes(data)


def write_roundtrip_seeds(out):
    # A few random plans, then the shapes that name a file in two records,
    # each with its own kind of interruption.
    generator = random.Random(7)
    seeds = {}
    for number, length in enumerate([24, 60, 120, 250, 500]):
        seeds["plan%d" % number] = bytes(generator.randrange(256) for _ in range(length))
    # DATA.DAT's shape: copied with an append on the copy, the program
    # patched, a data file renamed onto an empty file and cut, a file added,
    # then the copied file given an append; a power cut in the apply of the
    # last record, its append torn: its second sector written, the new length
    # reached with zeros in its first.
    copied_then_patched = [
        planned_file(1500, "copy", [], ("append", 40), "patched_later",
                     more=([], ("append", 64))),
        planned_file(2000, "inplace", [(100, 16), (200, 30)]),
        planned_file(1200, "rename", [(10, 4)], ("truncate", 1000), empty_first=True),
    ]
    seeds["copied_then_patched_power"] = roundtrip_plan(
        copied_then_patched, adds=[(20, 30)], cut=(4, 4),
        changes=bytes([2, 0b10, 1, 1]))
    seeds["copied_then_patched_removal_power"] = roundtrip_plan(
        copied_then_patched, adds=[(20, 30)], cut=(5, 0), changes=bytes([0, 1]))
    seeds["copied_then_patched_torn"] = roundtrip_plan(
        copied_then_patched, adds=[(20, 30)], cut=(2, 0))
    # Patched in place with its length kept, then copied, the copy's records
    # between the in-place ones, onto an empty file.
    patched_then_copied = [
        planned_file(2500, "inplace", [(100, 20), (200, 40)], None, "copied_later",
                     empty_second=True, more=([(150, 8)], ("truncate", 2000))),
        planned_file(700, "copy", [(5, 5)], empty_first=True),
    ]
    seeds["patched_then_copied_power"] = roundtrip_plan(
        patched_then_copied, cut=(4, 2), changes=bytes([0, 2, 0b101, 3, 1, 0, 1, 0]))
    seeds["patched_then_copied_removal"] = roundtrip_plan(patched_then_copied, cut=(1, 3))
    # Patched in place twice, the second record's bytes on both sides of
    # the first's; an apply cut before its first change.
    patched_twice = [planned_file(300, "inplace", [(100, 10)], None, "patched_again",
                                  more=([(0, 10), (180, 10)], ("append", 5)))]
    seeds["patched_twice"] = roundtrip_plan(patched_twice, cut=(0, 0))
    # Copied, then renamed: a power cut in the copy leaves the copy its
    # length with its first sector never written.
    copied_then_renamed = [planned_file(1000, "copy", [], None, "renamed_later")]
    seeds["copied_then_renamed_power"] = roundtrip_plan(
        copied_then_renamed, cut=(4, 0), changes=bytes([0, 2, 0b10, 1, 0]))
    # A cut and a shorter append at its offset: a power cut loses the cut and
    # keeps the append's write.
    cut_and_append = [planned_file(2000, "inplace", [(10, 10)], ("truncate_append", 1000, 50))]
    seeds["cut_and_append_power"] = roundtrip_plan(
        cut_and_append, cut=(4, 0), changes=bytes([0, 1, 0, 0]))
    # Its removal cut by power: the old tail written back, an unreplacement
    # before it lost.
    cut_and_append_removal = [planned_file(800, "inplace", [(100, 10)],
                                           ("truncate_append", 600, 14))]
    seeds["cut_and_append_removal_power"] = roundtrip_plan(
        cut_and_append_removal, cut=(5, 0), changes=bytes([1, 0, 0]))
    # An append as long as the cut keeps the file's length: the removal
    # killed before its first change.
    cut_and_same_append = [planned_file(800, "inplace", [(100, 10)],
                                        ("truncate_append", 736, 64))]
    seeds["cut_and_same_append_removal"] = roundtrip_plan(cut_and_same_append, cut=(1, 0))
    # A rename onto an empty file, and an added file onto another.
    onto_empty = [planned_file(1800, "rename", [(50, 60)], ("append", 64), empty_first=True)]
    seeds["onto_empty_removal_power"] = roundtrip_plan(
        onto_empty, adds=[(64, 64)], empty_add=True, cut=(5, 0), changes=bytes([1, 0, 2, 1, 2]))
    seeds["onto_empty_power"] = roundtrip_plan(
        onto_empty, adds=[(64, 64)], empty_add=True, cut=(4, 0), changes=bytes([1, 0, 2, 3, 2]))
    # A copy whose source the next step renames and patches at its first
    # byte, the copy's step cut by power: its length on the disk, a sector
    # of its bytes lost (the input as the fuzzer found it).
    seeds["copied_source_renamed_power"] = bytes.fromhex(
        "00e7030204010000000000000f00000400000002020100")
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bindir", required=True, help="a host build's bin folder")
    args = parser.parse_args()
    # cfgedit runs in a folder of its own.
    args.bindir = os.path.abspath(args.bindir)
    corpus = os.path.join(HERE, "corpus")
    writers = {
        "patch": lambda out: write_patch_seeds(os.path.join(args.bindir, "write_patch"), out),
        "patch_roundtrip": write_roundtrip_seeds,
        "cfg": lambda out: write_cfg_seeds(os.path.join(args.bindir, "cfgedit"), out),
        "mapreset": write_mapreset_seeds,
    }
    for target, write in writers.items():
        out = os.path.join(corpus, target)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        write(out)
        print("%s: %d seeds" % (target, len(os.listdir(out))))


if __name__ == "__main__":
    main()
