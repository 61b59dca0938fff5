#!/usr/bin/env python3
"""makepatch asked to stop: it ends at a safe point and leaves nothing.

    makepatch_interrupt.py --makepatch PATH

For SIGINT (Ctrl-C) and SIGTERM, each sent at three moments of a run on a
large program file (while it compares and writes the patch, while it copies
the old release into its scratch folder, while patcher's engine applies the
patch there): the run ends with status 2 and "makepatch: interrupted; no
patch was written" as the last line of standard error, nothing but the two
releases is left beside the patch's place, and the temporary folder it was
given is empty.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

SIZE = 96 << 20
SPOTS = 20000
LINE = b"makepatch: interrupted; no patch was written"


def make_releases(folder):
    for side in ("old", "new"):
        os.makedirs(os.path.join(folder, side))
    with open(os.path.join(folder, "old", "GAME.EXE"), "wb") as f:
        f.truncate(SIZE)
    with open(os.path.join(folder, "new", "GAME.EXE"), "wb") as f:
        f.truncate(SIZE)
        step = SIZE // SPOTS
        for i in range(SPOTS):
            f.seek(i * step)
            f.write(b"\x55\x66\x77")


def scratch_of(temp):
    names = os.listdir(temp)
    return os.path.join(temp, names[0]) if names else None


# The moments, each a test on the folder and the temporary folder that holds
# once the run has come that far.
def comparing(folder, temp):
    return os.path.exists(os.path.join(folder, "out.pat.tmp"))


def copying(folder, temp):
    scratch = scratch_of(temp)
    return scratch is not None and os.path.exists(os.path.join(scratch, "game", "GAME.EXE"))


def applying(folder, temp):
    scratch = scratch_of(temp)
    log = scratch and os.path.join(scratch, "patch-tool.log")
    try:
        with open(log, "rb") as f:
            return b"patching file" in f.read(4096)
    except (OSError, TypeError):
        return False


def run_case(makepatch, number, moment):
    with tempfile.TemporaryDirectory(prefix="mpint-") as work:
        folder = os.path.join(work, "folder")
        temp = os.path.join(work, "temp")
        os.makedirs(folder)
        os.makedirs(temp)
        make_releases(folder)
        process = subprocess.Popen([makepatch, "old", "new", "out.pat"], cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=dict(os.environ, TMPDIR=temp))
        deadline = time.monotonic() + 60
        while not moment(folder, temp):
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                process.wait()
                return ["the run ended before the moment came"]
            time.sleep(0.0005)
        process.send_signal(number)
        errors = process.communicate(timeout=120)[1]
        problems = []
        if process.returncode != 2:
            problems.append("status %d, expected 2" % process.returncode)
        lines = errors.strip().split(b"\n")
        if lines[-1] != LINE:
            problems.append("standard error ends with %r" % lines[-1:])
        if sorted(os.listdir(folder)) != ["new", "old"]:
            problems.append("left beside the releases: %s" % sorted(os.listdir(folder)))
        if os.listdir(temp):
            problems.append("left in the temporary folder: %s" % os.listdir(temp))
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--makepatch", required=True)
    args = parser.parse_args()
    makepatch = os.path.abspath(args.makepatch)
    failed = 0
    for number in (signal.SIGINT, signal.SIGTERM):
        for moment in (comparing, copying, applying):
            name = "%s while %s" % (number.name, moment.__name__)
            problems = run_case(makepatch, number, moment)
            print("%s %s" % ("FAIL" if problems else "ok  ", name))
            for p in problems:
                print("  " + p)
            failed += bool(problems)
    print("%d passed, %d failed" % (6 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
