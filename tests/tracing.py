"""strace for the tests that watch makepatch's system calls."""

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
