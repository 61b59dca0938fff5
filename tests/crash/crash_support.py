"""What the crash and kill tests share: patch files written with write_patch
from the descriptions of tests/scenario.py, folders on disk, and runs of a
patcher build in a folder with an answer on standard input, directly or
through the build's launcher (tests/launchers)."""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from scenario import pattern  # noqa: E402,F401  (re-exported for the tests)

INTERRUPTED_LINE = b"The upgrade was interrupted. Run patcher again to finish it.\n"
INTERRUPTED_STATUS = 2
INTENT = "PATCHER.RUN"
TARGETS = ("host", "linux-i386", "win32", "dos")
LAUNCHERS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                         "launchers")
# A name as DOS shows it: 8.3, upper case, of the characters that DOS takes.
DOS_NAME = re.compile(r"[A-Z0-9!#$%&'()@^_`{}~-]{1,8}(\.[A-Z0-9!#$%&'()@^_`{}~-]{1,3})?\Z")


def render_patch(write_patch, description):
    """The bytes of a patch described with tests/scenario.py's builders."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pat")
        subprocess.run([write_patch, out], input=description.description().encode(), check=True)
        with open(out, "rb") as f:
            return f.read()


def write_folder(root, files):
    """Makes root hold exactly files (name -> bytes)."""
    os.makedirs(root, exist_ok=True)
    for name in os.listdir(root):
        if name not in files:
            os.remove(os.path.join(root, name))
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)


def read_folder(root):
    found = {}
    for name in os.listdir(root):
        with open(os.path.join(root, name), "rb") as f:
            found[name] = f.read()
    return found


def difference(expected, found):
    """The first difference between two folders, or None."""
    for name in sorted(set(expected) | set(found)):
        want, got = expected.get(name), found.get(name)
        if want == got:
            continue
        if want is None or got is None:
            return "%s: expected %s, found %s" % (
                name, "absent" if want is None else "%d bytes" % len(want),
                "absent" if got is None else "%d bytes" % len(got))
        at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b),
                  min(len(want), len(got)))
        return "%s differs at byte %d (lengths %d and %d)" % (name, at, len(want), len(got))
    return None


def run_patcher(program, folder, answer=b"y\n", env=None, timeout=300):
    """One run in folder; (status, standard output)."""
    result = subprocess.run([program], cwd=folder, input=answer, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, timeout=timeout)
    return result.returncode, result.stdout


def report(failures, passed):
    for failure in failures:
        print("FAIL " + failure)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures or not passed else 0


class Runner:
    """Runs one build's patcher in a folder, answering y, through its
    launcher; start() returns the process, which leads its own group."""

    def __init__(self, target, bindir, work):
        self.target = target
        exe = {"win32": "PATCHER.EXE", "dos": "PATCHER.COM"}.get(target, "patcher")
        self.program = os.path.join(os.path.abspath(bindir), exe)
        self.launcher = os.path.join(LAUNCHERS, {"win32": "wine.sh", "dos": "dosbox.sh"}.get(
            target, "host.sh"))
        self.work = work
        self.answer = os.path.join(work, "answer")
        with open(self.answer, "wb") as f:
            f.write(b"y\r\n" if target in ("win32", "dos") else b"y\n")

    def start(self, folder):
        out, err = os.path.join(self.work, "out"), os.path.join(self.work, "err")
        return subprocess.Popen([self.launcher, self.program, folder, self.answer, out, err],
                                start_new_session=True, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def run(self, folder):
        process = self.start(folder)
        status = process.wait(timeout=600)
        return status, self.output()

    def output(self):
        with open(os.path.join(self.work, "out"), "rb") as f:
            return f.read()

    def watched_run(self, folder):
        """A run, and when its intent file appeared and was gone again,
        in seconds from its start (None where that was not seen)."""
        began = time.monotonic()
        process = self.start(folder)
        appeared = gone = None
        while True:
            ended = process.poll() is not None
            now = time.monotonic() - began
            there = os.path.exists(os.path.join(folder, INTENT))
            if there and appeared is None:
                appeared = now
            if not there and appeared is not None and gone is None:
                gone = now
            if ended:
                break
            time.sleep(0.002)
        return process.returncode, self.output(), appeared, gone, time.monotonic() - began


class Finisher:
    """The run of one build's patcher, answered y, that finishes a state:
    run(folder) gives its status and its output with LF line ends (a DOS or
    Windows program writes CR LF)."""

    def __init__(self, target, bindir, work):
        self.target = target
        self.runner = Runner(target, bindir, work)
        if not os.path.isfile(self.runner.program):
            sys.exit("no program %s" % self.runner.program)

    def run(self, folder):
        status, out = self.runner.run(folder)
        return status, out.replace(b"\r\n", b"\n")


def names_dos_cannot_show(files):
    """The names of a folder that a DOS program would see otherwise (not
    8.3 or not upper case): a state that holds one cannot be finished by
    the DOS build as the other builds finish it."""
    return sorted(name for name in files if not DOS_NAME.match(name))
