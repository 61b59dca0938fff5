#!/usr/bin/env python3
"""Checks the .COM sizes that the README shows against the DOS build.

    readme_sizes.py --bindir build/dos/bin [--update] [README]

The README's block after "Their sizes as built now:" holds one line per
program, "    NAME.COM    24,218 bytes". Without --update a size that differs
from the file in bindir fails the check and names the command that writes the
sizes in; with --update the block is rewritten from the build.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INTRO = "Their sizes as built now:\n\n"
LINE = re.compile(r"^    (\S+\.COM) +([0-9,]+) bytes\n", re.M)


def size_block(text):
    """The (start, end) of the size lines after the intro line."""
    start = text.index(INTRO) + len(INTRO)
    end = start
    while True:
        m = LINE.match(text, end)
        if m is None:
            return start, end
        end = m.end()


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
        sys.exit("%s: no .COM sizes after %r" % (args.readme, INTRO.strip()))
    built = []
    for name, _ in shown:
        size = os.path.getsize(os.path.join(args.bindir, name))
        built.append((name, "{:,}".format(size)))
    if args.update:
        names = max(len(name) for name, _ in built)
        sizes = max(len(size) for _, size in built)
        lines = "".join("    %s   %s bytes\n" % (name.ljust(names), size.rjust(sizes))
                        for name, size in built)
        with open(args.readme, "w", encoding="utf-8") as f:
            f.write(text[:start] + lines + text[end:])
        return
    wrong = [(name, old, new) for (name, old), (_, new) in zip(shown, built) if old != new]
    for name, old, new in wrong:
        print("%s: the README says %s bytes, the build has %s" % (name, old, new))
    if wrong:
        sys.exit("refresh with: python3 tests/readme_sizes.py --bindir %s --update" % args.bindir)
    print("the README's sizes are the build's: " + ", ".join("%s %s" % s for s in built))


if __name__ == "__main__":
    main()
