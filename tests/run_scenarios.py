#!/usr/bin/env python3
"""Runs black-box scenarios against one build of the kit.

    run_scenarios.py --target host --bindir build/host/bin --write-patch PATH FILE...

Each FILE is a scenario file (tests/scenarios/*.py). Every scenario runs in a
fresh folder through the target's launcher (tests/launchers/), which starts
the program with the folder as its current directory. The run ends with a
line "N passed, N failed".
"""

import argparse
import concurrent.futures
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scenario import (DIR, FIFO, Dir, Fifo, Hardlink, Intent, Link, Patch,  # noqa: E402
                      Scenario, Sparse, Unordered, intent_bytes, load_scenarios)

HERE = os.path.dirname(os.path.abspath(__file__))

# How each build's programs are named and run, and what its console does.
#   exe:    the program's file name in the build's bin folder
#   crlf:   the console's streams are in text mode: a line end is CR LF both
#           in what the program prints and in what the player types
#   stderr: standard error can be captured
#   temp:   the program takes its temporary folder from TMPDIR, so that a run
#           can be given one of its own, which must be empty after the run
TARGETS = {
    "host": dict(exe="{name}", crlf=False, stderr=True, temp=True, launcher="host.sh"),
    "linux-i386": dict(exe="{name}", crlf=False, stderr=True, temp=True, launcher="host.sh"),
    "win32": dict(exe="{NAME}.EXE", crlf=True, stderr=True, temp=False, launcher="wine.sh"),
    "dos": dict(exe="{NAME}.COM", crlf=True, stderr=False, temp=False, launcher="dosbox.sh"),
}

TIMEOUT_SECONDS = 120

# Files of this size or more are compared by their size alone (Sparse).
SPARSE_FROM = 1 << 30


class PatchMaker:
    """Writes Patch descriptions to bytes with write_patch, once per description."""

    def __init__(self, write_patch):
        self.write_patch = write_patch
        self.cache = {}

    def render(self, patch):
        if not self.write_patch:
            raise RuntimeError("this scenario holds a patch: give --write-patch")
        text = patch.description()
        if text not in self.cache:
            with tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "out.pat")
                subprocess.run([self.write_patch, out], input=text.encode(), check=True)
                with open(out, "rb") as f:
                    self.cache[text] = f.read()
        return self.cache[text]


def content_bytes(value, patches):
    if isinstance(value, Patch):
        return patches.render(value)
    if isinstance(value, Intent):
        return intent_bytes([(word, patches.render(p), name) for word, p, name in value.walks],
                            value.line_end, value.at)
    if isinstance(value, str):
        return value.encode("latin-1")
    return value


def write_folder(root, files, patches):
    for name, value in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(value, Dir):
            os.makedirs(path, exist_ok=True)
        elif isinstance(value, Sparse):
            with open(path, "wb") as f:
                f.truncate(value.size)
                for offset, data in value.writes:
                    f.seek(offset)
                    f.write(data)
        elif isinstance(value, Link):
            os.symlink(value.target, path)
        elif isinstance(value, Fifo):
            os.mkfifo(path)
        elif isinstance(value, Hardlink):
            os.link(os.path.join(root, value.name), path)
        elif value is not None:
            with open(path, "wb") as f:
                f.write(content_bytes(value, patches))


def read_folder(root):
    found = {}
    for top, dirs, names in os.walk(root):
        for d in dirs:
            path = os.path.join(top, d)
            found[os.path.relpath(path, root)] = (Link(os.readlink(path)) if os.path.islink(path)
                                                  else DIR)
        for n in names:
            path = os.path.join(top, n)
            if os.path.islink(path):
                found[os.path.relpath(path, root)] = Link(os.readlink(path))
                continue
            # Opening a FIFO would wait for a writer.
            if stat.S_ISFIFO(os.lstat(path).st_mode):
                found[os.path.relpath(path, root)] = FIFO
                continue
            if os.path.getsize(path) >= SPARSE_FROM:
                found[os.path.relpath(path, root)] = Sparse(os.path.getsize(path))
                continue
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def to_console(value, crlf):
    data = value.encode("latin-1") if isinstance(value, str) else bytes(value)
    if crlf:
        data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def first_difference(expected, actual):
    for i, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            break
    else:
        i = min(len(expected), len(actual))
    lo = max(0, i - 40)
    return "at byte %d: expected %r, got %r (lengths %d and %d)" % (
        i, expected[lo:i + 40], actual[lo:i + 40], len(expected), len(actual))


def describe(value):
    if isinstance(value, Dir):
        return "a directory"
    if isinstance(value, Sparse):
        return "%d bytes" % value.size
    if isinstance(value, Link):
        return "a link to %s" % value.target
    if isinstance(value, Fifo):
        return "a FIFO"
    if value is None:
        return "absent"
    return "%d bytes" % len(value)


def mount_disk(folder, size):
    """Mounts a tmpfs of size bytes on folder; the reason why not, or None."""
    try:
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size,
                                 "tmpfs", folder], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return "cannot mount a tmpfs here: %s" % error
    if result.returncode != 0:
        return "cannot mount a tmpfs here: %s" % (
            result.stderr.decode(errors="replace").strip() or "mount failed")
    return None


def unmount_disk(folder):
    """Unmounts the folder's tmpfs. A process of wine's that the run started
    may still stand in the folder for a moment: a few tries, then a lazy
    unmount, which lets the tmpfs go once that process has left."""
    for _ in range(20):
        if subprocess.run(["umount", folder], capture_output=True).returncode == 0:
            return
        time.sleep(0.1)
    subprocess.run(["umount", "-l", folder], capture_output=True)


def as_user(scenario, folder, work):
    """Hands the scenario's folder to its user and sets its modes; the
    command prefix that runs a program as that user, or a string: the reason
    why it cannot be done here."""
    if scenario.user is None:
        return []
    if os.geteuid() != 0:
        return "running as another user needs root"
    if shutil.which("setpriv") is None:
        return "setpriv is not installed"
    user = pwd.getpwnam(scenario.user)
    for root, dirs, files in os.walk(work):
        for name in dirs + files:
            os.lchown(os.path.join(root, name), user.pw_uid, user.pw_gid)
    os.chown(work, user.pw_uid, user.pw_gid)
    for name in scenario.foreign:
        os.lchown(os.path.join(folder, name), 0, 0)
    for name, mode in scenario.modes.items():
        os.chmod(os.path.join(folder, name), mode)
    return ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
            "--clear-groups", "--inh-caps=-all", "--"]


def run_program(name, run, config, bindir, folder, work, env, prefix=()):
    """Runs one program in the folder; the problems found, or None on a hang."""
    crlf = config["crlf"]
    problems = []
    stdin_path = os.path.join(work, "stdin")
    stdout_path = os.path.join(work, "stdout")
    stderr_path = os.path.join(work, "stderr")
    with open(stdin_path, "wb") as f:
        f.write(to_console(run.stdin, crlf))
    exe = config["exe"].format(name=name, NAME=name.upper())
    program = os.path.join(os.path.abspath(bindir), exe)
    launcher = os.path.join(HERE, "launchers", config["launcher"])
    temp = os.path.join(work, "temp")
    own_temp = config["temp"] and "TMPDIR" not in env
    env = dict(os.environ, **env)
    if own_temp:
        os.makedirs(temp, exist_ok=True)
        env["TMPDIR"] = temp
    try:
        result = subprocess.run(
            list(prefix) + [launcher, program, folder, stdin_path,
                            "-" if run.stdout_closed else stdout_path, stderr_path]
            + list(run.args), timeout=TIMEOUT_SECONDS, env=env)
    except subprocess.TimeoutExpired:
        return None
    if own_temp and os.listdir(temp):
        problems.append("left in the temporary folder: %s" % sorted(os.listdir(temp)))
    status = result.returncode
    if status % 256 != run.status % 256:
        problems.append("exit status %d, expected %d" % (status, run.status % 256))
    out = b""
    if not run.stdout_closed:
        with open(stdout_path, "rb") as f:
            out = f.read()
    # A tuple lists the outputs that are all right, e.g. where the order of a
    # folder's entries shows in the output.
    if isinstance(run.stdout, Unordered):
        head = [to_console(line, crlf) for line in run.stdout.lines]
        got = out.splitlines(keepends=True)
        # The expected output in the order the program chose, where it holds.
        if sorted(got[:len(head)]) == sorted(head):
            head = got[:len(head)]
        wants = [b"".join(head) + to_console(run.stdout.rest, crlf)]
    else:
        wants = [to_console(w, crlf) for w in
                 (run.stdout if isinstance(run.stdout, tuple) else (run.stdout,))]
    if out not in wants:
        problems.append("standard output differs " + first_difference(wants[0], out))
    if config["stderr"]:
        with open(stderr_path, "rb") as f:
            err = f.read()
        if run.stderr is None:
            if err:
                problems.append("standard error should be empty, got %r" % err[:200])
        elif "\n" in run.stderr:
            whole = err.replace(b"\r\n", b"\n")
            if whole != run.stderr.encode("latin-1") + b"\n":
                problems.append("standard error is %r, expected %r" % (whole, run.stderr))
        else:
            line_end = b"\r\n" if crlf else b"\n"
            first = err.split(line_end, 1)[0]
            if first != run.stderr.encode("latin-1"):
                problems.append("first line of standard error is %r, expected %r"
                                % (first, run.stderr))
    return problems


def run_one(scenario, target, bindir, patches, keep):
    """The problems found, or a string: the reason why the scenario was skipped."""
    config = TARGETS[target]
    scenario = scenario.for_target(target)
    problems = []
    work = tempfile.mkdtemp(prefix="scn-")
    mounted = False
    try:
        folder = os.path.join(work, "game")
        os.makedirs(folder)
        if scenario.disk_size is not None:
            reason = mount_disk(folder, scenario.disk_size)
            if reason is not None:
                return reason
            mounted = True
        write_folder(folder, scenario.files, patches)
        expected_files = read_folder(folder)
        for name, value in scenario.after.items():
            if value is None:
                expected_files.pop(name, None)
            elif isinstance(value, Dir):
                expected_files[name] = DIR
            else:
                expected_files[name] = content_bytes(value, patches)

        prefix = as_user(scenario, folder, work)
        if isinstance(prefix, str):
            return prefix
        env = dict(scenario.env)
        if scenario.user is not None:
            # The user's own home and wine prefix, kept for all its runs.
            home = os.path.join(work, "home")
            os.makedirs(home, exist_ok=True)
            user = pwd.getpwnam(scenario.user)
            os.chown(home, user.pw_uid, user.pw_gid)
            env.setdefault("HOME", home)
            # wine makes a prefix only inside a folder of the user's.
            own = os.path.join(tempfile.gettempdir(), "kit-user-%d" % user.pw_uid)
            os.makedirs(own, exist_ok=True)
            os.chown(own, user.pw_uid, user.pw_gid)
            env.setdefault("KIT_WINEPREFIX", os.path.join(own, "wine"))
        runs = [scenario] + list(scenario.then)
        for number, run in enumerate(runs):
            label = "" if len(runs) == 1 else "run %d: " % (number + 1)
            outcome = run_program(run.program or scenario.program, run, config, bindir,
                                  folder, work, env, prefix)
            if outcome is None:
                return [label + "did not finish within %d s" % TIMEOUT_SECONDS]
            problems.extend(label + p for p in outcome)
        found_files = read_folder(folder)
        for name in sorted(set(expected_files) | set(found_files)):
            want_file = expected_files.get(name)
            got_file = found_files.get(name)
            kinds = (Dir, Sparse, Link, Fifo)
            if isinstance(want_file, kinds) or isinstance(got_file, kinds):
                if type(want_file) is not type(got_file) or want_file != got_file:
                    problems.append("%s: expected %s, found %s"
                                    % (name, describe(want_file), describe(got_file)))
            elif want_file != got_file:
                if want_file is None or got_file is None:
                    problems.append("%s: expected %s, found %s"
                                    % (name, describe(want_file), describe(got_file)))
                else:
                    problems.append("%s differs %s"
                                    % (name, first_difference(want_file, got_file)))
        return problems
    finally:
        if mounted:
            unmount_disk(folder)
        if keep and problems:
            print("  kept in %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", required=True, choices=sorted(TARGETS))
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--write-patch", default="", help="the host tool that writes patch files")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("-k", "--filter", default="", help="run only names containing this")
    parser.add_argument("--keep", action="store_true", help="keep the folders of failures")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    patches = PatchMaker(args.write_patch)
    work = []
    for path in args.files:
        for scenario in load_scenarios(path):
            assert isinstance(scenario, Scenario), path
            if args.filter in scenario.name:
                work.append((os.path.basename(path), scenario))
    names = [s.name for _, s in work]
    repeated = {n for n in names if names.count(n) > 1}
    assert not repeated, "scenario names must be unique: %s" % sorted(repeated)

    passed = failed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = []
        for source, scenario in work:
            if args.target in scenario.skip:
                skipped += 1
                print("SKIP %s: %s" % (scenario.name, scenario.skip[args.target]))
                continue
            futures.append((source, scenario, pool.submit(
                run_one, scenario, args.target, args.bindir, patches, args.keep)))
        for source, scenario, future in futures:
            problems = future.result()
            if isinstance(problems, str):
                skipped += 1
                print("SKIP %s: %s" % (scenario.name, problems))
            elif problems:
                failed += 1
                print("FAIL %s (%s)" % (scenario.name, source))
                for p in problems:
                    print("  " + p)
            else:
                passed += 1
                print("ok   %s" % scenario.name)
    tail = ", %d skipped" % skipped if skipped else ""
    print("%d passed, %d failed%s" % (passed, failed, tail))
    # A run in which nothing ran fails, unless the target skips all of it.
    return 1 if failed or not (passed or skipped) else 0


if __name__ == "__main__":
    sys.exit(main())
