"""strace for the tests that watch makepatch's system calls."""

import argparse
import os
import shutil
import subprocess

# ctest's SKIP_RETURN_CODE for these tests.
SKIPPED = 77


def find_strace():
    """The path of strace, or None with the reason printed as a SKIP line:
    strace missing, or a machine that forbids tracing (a container without
    ptrace)."""
    strace = shutil.which("strace")
    if strace is None:
        print("SKIP: strace is not installed")
        return None
    probe = subprocess.run([strace, "-f", "-qq", "-e", "trace=mkdir", "-o", "/dev/null", "true"],
                           capture_output=True)
    if probe.returncode != 0:
        print("SKIP: strace cannot trace here: %s" % probe.stderr.decode(errors="replace").strip())
        return None
    return strace


def makepatch_and_strace():
    """The makepatch of the command line's --makepatch and strace, or None
    where the test is to be skipped (find_strace says why)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--makepatch", required=True)
    args = parser.parse_args()
    strace = find_strace()
    if strace is None:
        return None
    return os.path.abspath(args.makepatch), strace
