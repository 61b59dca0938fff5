#!/usr/bin/env python3
"""patcher's progress line shows on a terminal, and only there.

    patcher_progress.py --bindir DIR --write-patch PATH

A patch that copies a file of 1 MiB and replaces 4,000 spots of another is
applied, taken off again, and applied once more after a run that a fault
hook ended half way, each run with its standard output on a pipe and on a
terminal (a pty). The build's fault hooks move the clock on at every
reading (KIT_TEST_CLOCK_STEP), so that the line takes every chance of an
update whatever the speed of the machine.

On the terminal, once its display is read as text (carriage returns, the
blanks of the erasures and the line ends applied), each run must show
exactly what it printed to the pipe, with the answer that the terminal
echoes after the question. Between the program's lines the progress line
must have shown in each long piece of work (the survey, the check before
the walk, the walk, and during the copy), its figure never going back
within one; a run whose answer came from a pipe holds the line back after
its question, which the answer leaves open. On the pipe no byte of it may
be written.
"""

import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "crash"))
from crash_support import read_folder, render_patch, write_folder  # noqa: E402
from scenario import copy, inplace, patch, pattern, replace  # noqa: E402

QUESTION = re.compile(rb"\((Y/N)\): $")
FIGURE = re.compile(rb"\r ([ 0-9][0-9])%")
CLOCK = {"KIT_TEST_CLOCK_STEP": "1000"}


def fixture(write_patch):
    big = pattern(1 << 20, 3)
    game = pattern(64 << 10, 5)
    records = [replace(at, game[at:at + 4], bytes(b ^ 0x5A for b in game[at:at + 4]))
               for at in range(0, len(game), 16)]
    description = patch(copy("BIG.DAT", "BIG2.DAT", big), inplace("GAME.EXE", game, *records))
    return {"BIG.DAT": big, "GAME.EXE": game, "01.PAT": render_patch(write_patch, description)}


def environment(extra):
    env = dict(os.environ)
    env.update(extra)
    return env


def on_pipe(program, folder, extra=None):
    result = subprocess.run([program], cwd=folder, input=b"y\n", stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=environment(extra or {}),
                            timeout=300)
    return result.returncode, result.stdout


def on_terminal(program, folder, answer_from_terminal):
    """The bytes that the terminal received and the exit status. With
    answer_from_terminal, standard input is the terminal too and the answer
    is typed once the question stands (the terminal echoes it); otherwise
    it comes from a pipe."""
    leader, follower = pty.openpty()
    shown = bytearray()

    def read():
        answered = not answer_from_terminal
        try:
            while True:
                chunk = os.read(leader, 65536)
                if not chunk:
                    break
                shown.extend(chunk)
                if not answered and QUESTION.search(bytes(shown)):
                    os.write(leader, b"y\n")
                    answered = True
        except OSError:
            pass

    reader = threading.Thread(target=read)
    reader.start()
    try:
        if answer_from_terminal:
            status = subprocess.run([program], cwd=folder, stdin=follower, stdout=follower,
                                    stderr=follower, env=environment(CLOCK),
                                    timeout=300).returncode
        else:
            status = subprocess.run([program], cwd=folder, input=b"y\n", stdout=follower,
                                    stderr=follower, env=environment(CLOCK),
                                    timeout=300).returncode
    finally:
        os.close(follower)
    reader.join()
    os.close(leader)
    return status, bytes(shown)


def displayed(shown):
    """The terminal's display as text: each line as its last writes left it,
    blanks at its end dropped."""
    lines = [bytearray()]
    column = 0
    for byte in shown:
        if byte == 0x0D:
            column = 0
        elif byte == 0x0A:
            lines.append(bytearray())
        else:
            line = lines[-1]
            if column >= len(line):
                line.extend(b" " * (column - len(line) + 1))
            line[column] = byte
            column += 1
    return b"\n".join(bytes(line).rstrip(b" ") for line in lines)


ERASED = b"\r    \r"


def figures(shown, start, end, until_erased):
    """The figures that the progress line showed between two texts of the
    terminal's bytes (from the first start, up to the first end behind it;
    None: the end of the run), or only up to the first erasure: a check
    prints nothing while its line lives, and the erasure ends its life."""
    begin = shown.find(start)
    if begin < 0:
        return None
    begin += len(start)
    stop = shown.find(end, begin) if end is not None else len(shown)
    stop = len(shown) if stop < 0 else stop
    if until_erased:
        erased = shown.find(ERASED, begin, stop)
        stop = stop if erased < 0 else erased
    return [int(m.group(1)) for m in FIGURE.finditer(shown, begin, stop)]


def check_run(label, program, folder, pieces, problems):
    """Runs patcher in copies of folder on a pipe and on the terminal, both
    ways of answering, and checks what they showed; pieces: (what, start,
    end, the fewest figures, whether it is a walk) of the terminal's bytes
    where the line must show. Returns the folder after the run on the
    pipe."""
    results = {}
    for way in ("pipe", "terminal", "terminal, answer from a pipe"):
        run = os.path.join(os.path.dirname(folder), "run")
        shutil.rmtree(run, ignore_errors=True)
        shutil.copytree(folder, run)
        if way == "pipe":
            status, out = on_pipe(program, run, CLOCK)
        else:
            status, out = on_terminal(program, run, way == "terminal")
        results[way] = (status, out, read_folder(run))
    status, printed, after = results["pipe"]
    if b"\r" in printed or FIGURE.search(printed):
        problems.append("%s: the pipe got progress: %r" % (label, printed[:200]))
    lines = printed.replace(b"\r\n", b"\n").rstrip(b"\n")
    echoed = re.sub(rb"(\(Y/N\): )", rb"\1y\n", lines)
    for way, expected in (("terminal", echoed), ("terminal, answer from a pipe", lines)):
        got_status, shown, got_after = results[way]
        if got_status != status or got_after != after:
            problems.append("%s on the %s: status %d and folder differ from the pipe's (%d)"
                            % (label, way, got_status, status))
        text = displayed(shown).rstrip(b"\n")
        if text != expected:
            at = next((i for i, (a, b) in enumerate(zip(text, expected)) if a != b),
                      min(len(text), len(expected)))
            near = max(0, at - 40)
            problems.append("%s on the %s: the display differs from the pipe's text at %d: "
                            "%r against %r" % (label, way, at, text[near:at + 40],
                                               expected[near:at + 40]))
    shown = results["terminal"][1]
    for m in FIGURE.finditer(shown):
        if shown[m.end():m.end() + 1] != b"\r":
            problems.append("%s: the progress line is not erased before what follows it: %r"
                            % (label, shown[m.start():m.end() + 40]))
            break
    for what, start, end, least, walk in pieces:
        # A walk prints its lines while its progress line lives, erasing
        # the line before each; a check prints nothing.
        seen = figures(shown, start, end, until_erased=not walk)
        if seen is None or len(seen) < least:
            problems.append("%s: %s showed %s, fewer than %d figures" % (label, what, seen, least))
        elif seen != sorted(seen):
            problems.append("%s: %s went back: %s" % (label, what, seen))
    held = figures(results["terminal, answer from a pipe"][1], b"(Y/N): ", b"\n", False)
    if held:
        problems.append("%s: with the answer from a pipe the line was drawn over the question: "
                        "%s" % (label, held))
    return after


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--write-patch", required=True)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.bindir), "patcher")
    files = fixture(args.write_patch)
    problems = []
    work = tempfile.mkdtemp(prefix="progress-")
    try:
        folder = os.path.join(work, "game")
        write_folder(folder, files)
        applied = check_run("apply", program, folder, [
            ("the survey", b"Found patch 01.PAT\r\n", b"(Y/N)", 1, False),
            ("the check before the apply", b"(Y/N): ", b"copying file", 1, False),
            ("the apply", b"copying file", None, 3, True),
            ("the copy", b"copying file BIG.DAT -> BIG2.DAT", b"patching file", 2, True),
        ], problems)
        if applied.get("BIG2.DAT") != files["BIG.DAT"]:
            problems.append("apply: the copy was not made")

        write_folder(folder, applied)
        check_run("removal", program, folder, [
            ("the survey", b"Found patch 01.PAT\r\n", b"(Y/N)", 1, False),
            ("the check before the removal", b"(Y/N): ", b"deleting copied file", 1, False),
            ("the removal", b"deleting copied file", None, 1, True),
        ], problems)

        # A run ended half way through its walk, as if killed.
        write_folder(folder, files)
        counted = subprocess.run([program], cwd=folder, input=b"y\n", capture_output=True,
                                 env=environment({"KIT_CRASH_COUNT": "1"}), timeout=300)
        operations = int(counted.stderr.split()[-1])
        write_folder(folder, files)
        subprocess.run([program], cwd=folder, input=b"y\n", capture_output=True,
                       env=environment({"KIT_CRASH_AT": str(operations * 2 // 3)}),
                       timeout=300)
        if "PATCHER.RUN" not in os.listdir(folder):
            problems.append("the run ended half way left no intent file")
        finished = check_run("finishing run", program, folder, [
            ("the check of the interrupted run", b"(Y/N): ", b"ing file", 1, False),
        ], problems)
        if finished != applied:
            problems.append("the finishing run did not complete the apply")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    print("progress: %s" % ("failed" if problems else "passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
