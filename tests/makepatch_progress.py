#!/usr/bin/env python3
"""makepatch's progress line follows the bytes of a large file.

    makepatch_progress.py --makepatch PATH

A release pair with a large file that stays as it is and a large file that
is new: with standard error on a terminal, the line that makepatch keeps up
to date must show each of them part done (a figure between 0% and 100%),
while it compares the one and writes the other into the patch, and the run
must end with the line cleared and the patch written. The figure is the
whole run's: from one update to the next it never goes back, through the
planning, the writing and every step of the proof, also for a patch with an
older one of its series (--older).
"""

import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import random
import tempfile
import threading

SIZE = 8 << 20


def pattern(length, seed):
    out = bytearray(length)
    state = seed
    for i in range(0, length, 4096):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i:i + 4] = state.to_bytes(4, "little")
    return bytes(out)


def shown_on_terminal(command, work):
    """What the command shows on standard error when that is a terminal, and
    its exit status. The terminal is read while the command runs, so that a
    full terminal never holds it up."""
    leader, follower = pty.openpty()
    shown = bytearray()

    def read():
        try:
            while True:
                chunk = os.read(leader, 65536)
                if not chunk:
                    break
                shown.extend(chunk)
        except OSError:
            pass

    reader = threading.Thread(target=read)
    reader.start()
    try:
        status = subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, stderr=follower,
                                timeout=300).returncode
    finally:
        os.close(follower)
    reader.join()
    os.close(leader)
    return bytes(shown), status


def updates(shown):
    """Each state of the progress line: (what it was doing, the name, the
    figure, the length of the update)."""
    found = []
    for update in shown.replace(b"\r\n", b"\n").split(b"\r"):
        line = update.strip(b"\n")
        match = re.match(rb"(\S+(?: for)?) +(\S.*?) +(\d+)%$", line)
        if match:
            found.append((match.group(1), match.group(2), int(match.group(3)), len(line)))
    return found


def figures(shown, doing, name):
    """The percentages that the line showed while doing that to the name."""
    return [figure for word, named, figure, _ in updates(shown)
            if word == doing and named == name]


def check_line(shown, patch, problems):
    """The line's updates all of one length, its figure never going back, and
    the line cleared at the end."""
    # A shorter update written over a longer one would leave its end
    # behind on the terminal.
    lengths = sorted({length for _, _, _, length in updates(shown)})
    if len(lengths) > 1:
        problems.append("%s: the progress line's updates differ in length (%s): a shorter one "
                        "leaves characters of a longer one behind" % (patch, lengths))
    seen = [figure for _, _, figure, _ in updates(shown)]
    for before, after in zip(seen, seen[1:]):
        if after < before:
            problems.append("%s: the figure went back from %d%% to %d%%: %s"
                            % (patch, before, after, seen))
            break
    if not shown.endswith(b"\r"):
        problems.append("%s: the progress line is not cleared at the end: %r"
                        % (patch, shown[-100:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--makepatch", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="mpprog-")
    problems = []
    try:
        for side in ("old", "new"):
            os.makedirs(os.path.join(work, side))
            with open(os.path.join(work, side, "BIG.DAT"), "wb") as f:
                f.write(pattern(SIZE, 1))
            with open(os.path.join(work, side, "GAME.EXE"), "wb") as f:
                f.write(b"old game" if side == "old" else b"new game")
        # Bytes that no old file shares, so that the file is added whole
        # rather than made from BIG.DAT.
        with open(os.path.join(work, "new", "ADDED.DAT"), "wb") as f:
            f.write(random.Random(2).randbytes(SIZE))
        shown, status = shown_on_terminal(
            [os.path.abspath(args.makepatch), "old", "new", "UP.PAT"], work)
        if status != 0 or not os.path.exists(os.path.join(work, "UP.PAT")):
            problems.append("makepatch ended with status %d: %r" % (status, shown[-300:]))
        for doing, name in ((b"comparing", b"BIG.DAT"), (b"adding", b"ADDED.DAT")):
            seen = figures(shown, doing, name)
            if not any(0 < figure < 100 for figure in seen):
                problems.append("%s %s: the line showed %s, no figure between 0%% and 100%%"
                                % (doing.decode(), name.decode(), seen or "nothing"))
        check_line(shown, "UP.PAT", problems)

        # The next patch of the series, from the same old release.
        with open(os.path.join(work, "new", "GAME.EXE"), "wb") as f:
            f.write(b"newer game")
        shown, status = shown_on_terminal(
            [os.path.abspath(args.makepatch), "--older", "UP.PAT", "old", "new", "UP2.PAT"],
            work)
        if status != 0 or not os.path.exists(os.path.join(work, "UP2.PAT")):
            problems.append("makepatch --older ended with status %d: %r" % (status, shown[-300:]))
        if not any(word == b"proving" for word, _, _, _ in updates(shown)):
            problems.append("UP2.PAT: the line never showed the proof")
        check_line(shown, "UP2.PAT", problems)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    print("progress: %s" % ("failed" if problems else "passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
