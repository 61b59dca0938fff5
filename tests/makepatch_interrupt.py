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

And for each, sent as the folder walk opens OLD_DIR, which holds 10,100
folders: the same end, before the walk has gone on to NEW_DIR (inotify says
whether NEW_DIR was opened).
"""

import argparse
import ctypes
import os
import select
import signal
import struct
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


IN_OPEN = 0x20
EVENT = struct.Struct("iIII")


class FolderOpens:
    """Which of the watched folders (or the entries in them) are opened, as
    inotify reports it."""

    def __init__(self, folders):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.names = {}
        for folder in folders:
            watch = self.libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_OPEN)
            if watch < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch " + folder)
            self.names[watch] = folder
        self.opened = set()

    def wait(self, seconds):
        """Takes what was opened within seconds."""
        if not select.select([self.fd], [], [], seconds)[0]:
            return
        data = os.read(self.fd, 65536)
        at = 0
        while at < len(data):
            watch, _, _, length = EVENT.unpack_from(data, at)
            at += EVENT.size + length
            self.opened.add(self.names.get(watch))

    def close(self):
        os.close(self.fd)


def run_walk_case(makepatch, number):
    with tempfile.TemporaryDirectory(prefix="mpint-") as work:
        folder = os.path.join(work, "folder")
        temp = os.path.join(work, "temp")
        os.makedirs(temp)
        for i in range(100):
            for j in range(100):
                os.makedirs(os.path.join(folder, "old", "D%02d" % i, "E%02d" % j))
        os.makedirs(os.path.join(folder, "new"))
        for side, text in (("old", b"old"), ("new", b"new")):
            with open(os.path.join(folder, side, "GAME.EXE"), "wb") as f:
                f.write(text)
        old, new = os.path.join(folder, "old"), os.path.join(folder, "new")
        opens = FolderOpens([old, new])
        try:
            process = subprocess.Popen([makepatch, "old", "new", "out.pat"], cwd=folder,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       env=dict(os.environ, TMPDIR=temp))
            deadline = time.monotonic() + 60
            while old not in opens.opened:
                if process.poll() is not None or time.monotonic() > deadline:
                    process.kill()
                    process.wait()
                    return ["the run ended before it read %s" % old]
                opens.wait(0.01)
            process.send_signal(number)
            try:
                errors = process.communicate(timeout=120)[1]
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                return ["the run did not end within 120 s of the request"]
            opens.wait(0)
        finally:
            opens.close()
        problems = []
        if process.returncode != 2:
            problems.append("status %d, expected 2" % process.returncode)
        lines = errors.strip().split(b"\n")
        if lines[-1] != LINE:
            problems.append("standard error ends with %r" % lines[-1:])
        if new in opens.opened:
            problems.append("the walk went on to %s after the request to stop" % new)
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
    cases = 0
    for number in (signal.SIGINT, signal.SIGTERM):
        for moment in (comparing, copying, applying, None):
            if moment is None:
                name = "%s while it walks the folders" % number.name
                problems = run_walk_case(makepatch, number)
            else:
                name = "%s while %s" % (number.name, moment.__name__)
                problems = run_case(makepatch, number, moment)
            print("%s %s" % ("FAIL" if problems else "ok  ", name))
            for p in problems:
                print("  " + p)
            failed += bool(problems)
            cases += 1
    print("%d passed, %d failed" % (cases - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
