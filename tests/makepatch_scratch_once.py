#!/usr/bin/env python3
"""makepatch marks a series and proves its patch in one scratch folder.

    makepatch_scratch_once.py --makepatch PATH

With --older the patch is written, marked for the older patch, written again
and proved: all of it in the one folder that the run makes in TMPDIR, with a
dry run the same. Each run goes under strace, which counts the folders made
right inside TMPDIR; the output must show that a mark was needed (the patch
was written again), and the folder must be gone at the end. Without strace, or
where the machine forbids tracing, the test is skipped (status 77).
"""

import os
import re
import subprocess
import sys
import tempfile

from tracing import SKIPPED, makepatch_and_strace

MKDIR = re.compile(r'^(?:\d+ +)?mkdir(?:at)?\((?:AT_FDCWD, )?"([^"]*)"')

GAME = bytes((i * 7 + 1) % 256 for i in range(200))
LEVEL = bytes((i * 5 + 2) % 256 for i in range(50))


def changed(data, spot):
    out = bytearray(data)
    out[spot] ^= 0xFF
    return bytes(out)


def put_release(folder, files):
    os.makedirs(folder)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def folders_made_in(trace, temp):
    made = []
    with open(trace) as f:
        for line in f:
            found = MKDIR.match(line)
            if found and os.path.dirname(found.group(1)) == temp:
                made.append(found.group(1))
    return made


def main():
    tools = makepatch_and_strace()
    if tools is None:
        return SKIPPED
    makepatch, strace = tools
    problems = []
    with tempfile.TemporaryDirectory(prefix="mponce-") as work:
        work = os.path.realpath(work)
        temp = os.path.join(work, "tmp")
        os.makedirs(temp)
        env = dict(os.environ, TMPDIR=temp,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        # 01.PAT fixes N2.EXE and changes LEVEL1.DAT; the new release keeps
        # the fix and takes the change back, so that where 01.PAT is applied
        # the new patch looks applied but for a mark in LEVEL1.DAT.
        put_release(os.path.join(work, "old"), {"N2.EXE": GAME, "LEVEL1.DAT": LEVEL})
        put_release(os.path.join(work, "v11"),
                    {"N2.EXE": changed(GAME, 10), "LEVEL1.DAT": changed(LEVEL, 20)})
        put_release(os.path.join(work, "new"), {"N2.EXE": changed(GAME, 10), "LEVEL1.DAT": LEVEL})
        first = subprocess.run([makepatch, "old", "v11", "01.PAT"], cwd=work, env=env,
                               capture_output=True, timeout=120)
        if first.returncode != 0:
            print("FAIL 01.PAT not built: %s" % first.stderr.decode(errors="replace").strip())
            return 1
        for extra in ([], ["--dry-run"]):
            what = " ".join(["--older 01.PAT"] + extra)
            trace = os.path.join(work, "trace")
            result = subprocess.run(
                [strace, "-f", "-qq", "-e", "trace=mkdir,mkdirat", "-o", trace,
                 makepatch, "--older", "01.PAT"] + extra + ["old", "new", "02.PAT"],
                cwd=work, env=env, capture_output=True, timeout=120)
            out = result.stdout.decode(errors="replace")
            if result.returncode != 0:
                problems.append("%s: status %d: %s" % (
                    what, result.returncode, result.stderr.decode(errors="replace").strip()))
            if "tells this patch from 01.PAT" not in out:
                problems.append("%s: no mark in the summary:\n%s" % (what, out))
            made = folders_made_in(trace, temp)
            if len(made) != 1:
                problems.append("%s: %d folders made in TMPDIR, not one: %s"
                                % (what, len(made), made))
            if os.listdir(temp):
                problems.append("%s: left in TMPDIR: %s" % (what, os.listdir(temp)))
    print("%s one scratch folder for a series, as a run and as a dry run"
          % ("FAIL" if problems else "ok  "))
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
