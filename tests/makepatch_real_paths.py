#!/usr/bin/env python3
"""makepatch writes through no link, however TMPDIR and PATCH_FILE's folder
are reached.

    makepatch_real_paths.py --makepatch PATH

The file layer follows no symbolic link in any part of a path that it opens
for writing, creates, renames or deletes, and patcher's engines write in
makepatch's scratch folder. Users have TMPDIR and the folder of PATCH_FILE
behind links (/tmp -> /private/tmp, ~/out -> /data/out), so makepatch takes
both at their real place first. Here both are links (TMPDIR a link to a link)
and makepatch runs under strace: the run must succeed, and no path of a call
that writes (an open that writes or creates, mkdir, rename, unlink, rmdir)
may pass a link in the folders that lead to its last part. Without strace
the test is skipped (status 77).
"""

import os
import re
import subprocess
import sys
import tempfile

from tracing import SKIPPED, makepatch_and_strace

CALLS = "open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,rmdir"
# A call's name, its arguments, and where its paths stand in them.
LINE = re.compile(r'^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+)')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
# A folder's descriptor and the name relative to it, in the calls that end in "at".
AT_NAME = re.compile(r'(AT_FDCWD|\d+), "((?:[^"\\]|\\.)*)"')
WRITES = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC")


def paths_written(line):
    """The paths that a traced call writes through, relative to the current
    folder; the layer's own walk from folder to folder (relative to a
    descriptor, with O_NOFOLLOW) is what guards it and is left out."""
    found = LINE.match(line)
    if found is None:
        return []
    call, arguments, _ = found.groups()
    names = STRING.findall(arguments)
    if call in ("open", "openat", "creat"):
        if call == "openat" and not arguments.startswith("AT_FDCWD"):
            return []
        if call != "creat" and not any(flag in arguments for flag in WRITES):
            return []
        return names[:1]
    if call.endswith("at") or call == "renameat2":
        return [name for folder, name in AT_NAME.findall(arguments)
                if folder == "AT_FDCWD" or name.startswith("/")]
    return names


def links_on_the_way(folder, path):
    """The parts of path before its last that are symbolic links."""
    full = os.path.join(folder, path)
    parts = full.split("/")
    found = []
    for end in range(2, len(parts)):
        prefix = "/".join(parts[:end])
        if prefix and os.path.islink(prefix):
            found.append(prefix)
    return found


def main():
    tools = makepatch_and_strace()
    if tools is None:
        return SKIPPED
    makepatch, strace = tools
    with tempfile.TemporaryDirectory(prefix="mpreal-") as work:
        folder = os.path.join(work, "folder")
        for name in ("old", "new", "tmpreal", "outreal"):
            os.makedirs(os.path.join(folder, name))
        with open(os.path.join(folder, "old", "GAME.EXE"), "wb") as f:
            f.write(b"the old game" * 100)
        with open(os.path.join(folder, "new", "GAME.EXE"), "wb") as f:
            f.write(b"the new game" * 100)
        os.symlink("tmpreal", os.path.join(folder, "tmphop"))
        os.symlink("tmphop", os.path.join(folder, "tmplink"))
        os.symlink(os.path.join(folder, "outreal"), os.path.join(folder, "outlink"))
        trace = os.path.join(work, "trace")
        result = subprocess.run(
            [strace, "-f", "-qq", "-e", "trace=" + CALLS, "-o", trace,
             makepatch, "old", "new", "outlink/UP.PAT"],
            cwd=folder, capture_output=True,
            # LeakSanitizer cannot look at a process under ptrace.
            env=dict(os.environ, TMPDIR="tmplink",
                     ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"),
            timeout=120)
        problems = []
        if result.returncode != 0:
            problems.append("status %d: %s" % (result.returncode,
                                               result.stderr.decode(errors="replace").strip()))
        if not os.path.isfile(os.path.join(folder, "outreal", "UP.PAT")):
            problems.append("no patch in outreal")
        if os.listdir(os.path.join(folder, "tmpreal")):
            problems.append("left in the temporary folder: %s"
                            % os.listdir(os.path.join(folder, "tmpreal")))
        written = 0
        with open(trace) as f:
            for line in f:
                for path in paths_written(line):
                    written += 1
                    links = links_on_the_way(folder, path)
                    if links:
                        problems.append("%s passes the links %s" % (line.strip(), links))
        # A trace that saw nothing written would prove nothing.
        if written == 0:
            problems.append("the trace shows no call that writes")
    print("%s TMPDIR and PATCH_FILE's folder behind links (%d paths written)"
          % ("FAIL" if problems else "ok  ", written))
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
