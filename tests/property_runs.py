"""What the makepatch property tests share: their options, a run of numbered
cases in parallel with each one's work folder, the releases they write, and
patcher of the target build run through its launcher.

A property test gives run_cases a function of (args, number, work) that
returns its problems (or a tuple whose first item they are): the cases run
with args.jobs at once, each in a fresh work folder that is removed after it
(kept with --keep where it failed), and every failure is printed with its
problems.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_scenarios import TARGETS  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# What patcher prints only where a run went wrong.
BAD_SIGNS = [b"did not match", b"not found", b"already exists", b"size mismatch", b"Cannot"]


def parse_arguments(count, target=None):
    """The options of a property test: count cases by default, and target
    the build whose patcher runs (required when None)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--makepatch", required=True)
    if target is None:
        parser.add_argument("--target", required=True, choices=sorted(TARGETS))
    else:
        parser.add_argument("--target", default=target)
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--count", type=int, default=count)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    args.makepatch = os.path.abspath(args.makepatch)
    return args


def run_cases(args, check, noun, prefix):
    """Runs check(args, number, work) for every number below args.count and
    prints each failure as "FAIL <noun> N (seed S)" with its problems.
    Returns the number of failed cases and the results in order."""

    def one(number):
        work = tempfile.mkdtemp(prefix=prefix)
        result = ["the case ended without a result"]
        try:
            result = check(args, number, work)
            return result
        finally:
            if problems_of(result) and args.keep:
                print("  kept in %s" % work)
            else:
                shutil.rmtree(work, ignore_errors=True)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(one, range(args.count)))
    failed = 0
    for number, result in enumerate(results):
        problems = problems_of(result)
        if problems:
            failed += 1
            print("FAIL %s %d (seed %d)" % (noun, number, args.seed))
            for p in problems:
                print("  " + p)
    return failed, results


def problems_of(result):
    return result[0] if isinstance(result, tuple) else result


def exit_status(args, failed):
    """A run fails with a failed case, and with none run at all."""
    return 1 if failed or args.count == 0 else 0


class Names:
    """Names in 8.3 upper case, so that every target takes them."""

    def __init__(self, rng):
        self.rng = rng
        self.used = set()

    def file(self, folder):
        while True:
            name = "F%d.DAT" % self.rng.randrange(10000)
            path = folder + "/" + name if folder else name
            if path not in self.used:
                self.used.add(path)
                return path


def write_release(root, files):
    """A release folder from name -> bytes, folders as None."""
    os.makedirs(root)
    for name in sorted(files):
        path = os.path.join(root, name)
        if files[name] is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(files[name])


def only_cuts(old, new):
    """Whether every difference is a file cut shorter (what makepatch must
    refuse: patcher's check for an applied patch cannot see it)."""
    changed = [n for n in new if old.get(n) != new[n]]
    return bool(changed) and all(
        n in old and new[n] is not None and old[n] is not None
        and len(new[n]) < len(old[n]) and old[n].startswith(new[n]) for n in changed)


def run_patcher(args, work, game, answer=b"y"):
    """patcher of the target build in the folder game, given answer: its
    status and standard output."""
    config = TARGETS[args.target]
    exe = config["exe"].format(name="patcher", NAME="PATCHER")
    launcher = os.path.join(HERE, "launchers", config["launcher"])
    stdin = os.path.join(work, "stdin")
    with open(stdin, "wb") as f:
        f.write(answer + (b"\r\n" if config["crlf"] else b"\n"))
    out, err = os.path.join(work, "stdout"), os.path.join(work, "stderr")
    status = subprocess.run([launcher, os.path.join(os.path.abspath(args.bindir), exe), game,
                             stdin, out, err], timeout=300).returncode
    with open(out, "rb") as f:
        return status, f.read()
