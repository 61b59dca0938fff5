#!/usr/bin/env python3
"""Checks the DOS programs' sizes and room that the README shows against the
DOS build, and that each program keeps room to grow.

    readme_sizes.py --bindir build/dos/bin [--update] [README]

The README's block after "Their sizes as built now" holds one line per
program, "    NAME.COM   24,218 bytes   code room 30,000   heap 40,000". The
room comes from the link map beside each program (NAME.map): what its code
segment has left (code_room) and the heap it starts with (heap_room). A
program with less than 16 KiB of code room (PATCHER.COM: 12 KiB, which
records an interrupted run's position and checks it) or 32 KiB of heap
fails the check whatever the README says. Without --update a figure that differs from the
build fails the check and names the command that writes the figures in;
with --update the block is rewritten from the build.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INTRO = re.compile(r"Their sizes as built now[^\n]*\n(?:[^\n]+\n)*\n")
LINE = re.compile(r"^    (\S+\.COM) +([0-9,]+) bytes +code room +([0-9,]+) +heap +([0-9,]+)\n",
                  re.M)
SYMBOL = re.compile(r"^\s+0x([0-9a-f]+)\s+(code_room|heap_room) = ", re.M)
LEAST_CODE_ROOM = 16 * 1024
LEAST_CODE_ROOM_OF = {"PATCHER.COM": 12 * 1024}
LEAST_HEAP = 32 * 1024


def size_block(text):
    """The (start, end) of the size lines after the intro paragraph."""
    m = INTRO.search(text)
    if m is None:
        sys.exit("no paragraph beginning 'Their sizes as built now' in the README")
    start = end = m.end()
    while True:
        m = LINE.match(text, end)
        if m is None:
            return start, end
        end = m.end()


def room(map_path):
    with open(map_path, encoding="latin-1") as f:
        found = {name: int(value, 16) for value, name in SYMBOL.findall(f.read())}
    if set(found) != {"code_room", "heap_room"}:
        sys.exit("%s: no code_room and heap_room in the link map" % map_path)
    return found["code_room"], found["heap_room"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("readme", nargs="?", default=os.path.join(HERE, "..", "README.md"))
    args = parser.parse_args()

    with open(args.readme, encoding="utf-8") as f:
        text = f.read()
    start, end = size_block(text)
    shown = LINE.findall(text[start:end])
    if not shown:
        sys.exit("%s: no .COM sizes after 'Their sizes as built now'" % args.readme)
    built = []
    short = []
    for name, *_ in shown:
        size = os.path.getsize(os.path.join(args.bindir, name))
        code, heap = room(os.path.join(args.bindir, os.path.splitext(name)[0] + ".map"))
        least_code = LEAST_CODE_ROOM_OF.get(name, LEAST_CODE_ROOM)
        if code < least_code or heap < LEAST_HEAP:
            short.append("%s: %d bytes of code room and %d of heap; it needs at least %d and %d"
                         % (name, code, heap, least_code, LEAST_HEAP))
        built.append((name,) + tuple("{:,}".format(n) for n in (size, code, heap)))
    if args.update:
        widths = [max(len(row[i]) for row in built) for i in range(4)]
        lines = "".join("    %s   %s bytes   code room %s   heap %s\n"
                        % (row[0].ljust(widths[0]), row[1].rjust(widths[1]),
                           row[2].rjust(widths[2]), row[3].rjust(widths[3])) for row in built)
        with open(args.readme, "w", encoding="utf-8") as f:
            f.write(text[:start] + lines + text[end:])
    for line in short:
        print(line)
    if args.update:
        sys.exit(1 if short else 0)
    wrong = [(old, new) for old, new in zip(shown, built) if old != new]
    for old, new in wrong:
        print("%s: the README says %s bytes, code room %s, heap %s; the build has %s, %s, %s"
              % (old + new[1:]))
    if wrong:
        print("refresh with: python3 tests/readme_sizes.py --bindir %s --update" % args.bindir)
    if wrong or short:
        sys.exit(1)
    print("the README's figures are the build's: "
          + ", ".join("%s %s bytes (code room %s, heap %s)" % row for row in built))


if __name__ == "__main__":
    main()
