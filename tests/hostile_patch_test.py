#!/usr/bin/env python3
"""A patch changed after the survey. patcher surveys a valid patch and asks;
while it waits for the answer, another process rewrites the patch in place,
at the same size: a name that leads out of the folder, a data record whose
size would lead the walk backwards. After "y" the run must refuse the
record as malformed (status 1), change nothing, never hang, and create
nothing outside the game folder.

    hostile_patch_test.py --target host --bindir build/host/bin --write-patch PATH

The answer comes through a FIFO given to the target's launcher as standard
input, so that the rewrite happens while the program waits at the question.
On Windows the patch is open without sharing for writing, but wine keeps
that among Windows programs only: the rewrite by this script goes through
there too, and the walks' own checks are what refuse it."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "crash"))
from crash_support import render_patch, report  # noqa: E402
from scenario import add, append, inplace, patch, pattern, replace  # noqa: E402

LAUNCHERS = os.path.join(HERE, "launchers")
GAME = pattern(64, 7)
FILLER = pattern(40000, 9)
NEW = pattern(20, 8)
PROMPT = b"Continue? (Y/N): "
# The patch: GAME.DAT patched in place, FILLER.DAT added whole, then NEW.DAT
# added. The filler puts the last record beyond the bytes that the file
# layer keeps of the patch in memory, so that the walks after the answer
# read it again from the disk.
PATCH = patch(inplace("GAME.DAT", GAME, replace(10, GAME[10:14], b"wxyz")),
              add("FILLER.DAT", append(0, FILLER)),
              add("NEW.DAT", append(0, NEW)))
LAST_FILE = 8 + 136 + 16 + 8 + 136 + 16 + len(FILLER)
LAST_DATA = LAST_FILE + 136
DESTINATION_FIELD = LAST_FILE + 67


def outside_name(data):
    """The add record's destination becomes a name two folders up, of the
    same length as the field allows."""
    field = b"../../outside/VICTIM".ljust(64, b"\0")
    return data[:DESTINATION_FIELD] + field + data[DESTINATION_FIELD + 64:]


def backwards_size(data):
    """The last append record's size becomes -16: a walk that trusted it
    would read the same record for ever."""
    return data[:LAST_DATA + 8] + struct.pack("<i", -16) + data[LAST_DATA + 12:]


CASES = [
    ("a name out of the folder, written at the question", outside_name,
     "Malformed patchfile 01.PAT at offset %d: name leaves the game folder\n" % LAST_FILE),
    ("a data record of size -16, written at the question", backwards_size,
     "Malformed patchfile 01.PAT at offset %d: data record size -16\n" % LAST_DATA),
]


def launcher_of(target):
    return os.path.join(LAUNCHERS, {"win32": "wine.sh"}.get(target, "host.sh"))


def program_of(target, bindir):
    return os.path.join(bindir, "PATCHER.EXE" if target == "win32" else "patcher")


def run_case(target, bindir, write_patch, name, rewrite, refusal):
    data = render_patch(write_patch, PATCH)
    with tempfile.TemporaryDirectory() as top:
        game = os.path.join(top, "one", "game")
        outside = os.path.join(top, "outside")
        os.makedirs(game)
        os.makedirs(outside)
        with open(os.path.join(game, "GAME.DAT"), "wb") as f:
            f.write(GAME)
        patch_path = os.path.join(game, "01.PAT")
        with open(patch_path, "wb") as f:
            f.write(data)
        answer = os.path.join(top, "answer")
        os.mkfifo(answer)
        out = os.path.join(top, "stdout")
        err = os.path.join(top, "stderr")
        process = subprocess.Popen([launcher_of(target), program_of(target, bindir), game,
                                    answer, out, err], start_new_session=True)
        # Opening the FIFO waits for the launcher to open its other end.
        result = {}

        def answer_at_the_question():
            with open(answer, "wb") as fifo:
                deadline = time.time() + 60
                while time.time() < deadline:
                    # Under wine the output file appears once wine's shell
                    # has started.
                    if os.path.exists(out):
                        with open(out, "rb") as f:
                            if f.read().endswith(PROMPT):
                                break
                    if process.poll() is not None:
                        return
                    time.sleep(0.05)
                else:
                    result["late"] = True
                    return
                with open(patch_path, "r+b") as f:
                    f.write(rewrite(data))
                fifo.write(b"y\n")

        helper = threading.Thread(target=answer_at_the_question)
        helper.start()
        try:
            status = process.wait(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            helper.join()
            return "%s: the run hung" % name
        helper.join()
        with open(out, "rb") as f:
            stdout = f.read().replace(b"\r\n", b"\n")
        if result.get("late"):
            return "%s: no question within a minute" % name
        expected = (b"Found patch 01.PAT\nApplying patch 01.PAT.\n" + PROMPT +
                    refusal.encode())
        if status != 1 or stdout != expected:
            return "%s: status %d, standard output %r, expected status 1 and %r" % (
                name, status, stdout, expected)
        if os.listdir(outside):
            return "%s: created %s outside the game folder" % (name, os.listdir(outside))
        with open(os.path.join(game, "GAME.DAT"), "rb") as f:
            if f.read() != GAME:
                return "%s: GAME.DAT changed" % name
        left = sorted(os.listdir(game))
        if left != ["01.PAT", "GAME.DAT"]:
            return "%s: the folder holds %s" % (name, left)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--target", choices=["host", "linux-i386", "win32"], default="host")
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--write-patch", required=True)
    args = parser.parse_args()
    failures = []
    passed = 0
    for name, rewrite, refusal in CASES:
        failure = run_case(args.target, os.path.abspath(args.bindir),
                           os.path.abspath(args.write_patch), name, rewrite, refusal)
        if failure is None:
            passed += 1
            print("ok   " + name)
        else:
            failures.append(failure)
    return report(failures, passed)


if __name__ == "__main__":
    sys.exit(main())
