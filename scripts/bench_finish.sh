#!/usr/bin/env bash
# The benchmark of interrupted runs (a benchmark, never a test): for the tree
# it is run in, one table of what the player waits for in an ordinary run and
# in the run that finishes an apply stopped half way, on the host program as
# a release builds it (build/bench) and on the delivered 32-bit Linux program
# (build/linux-i386), and on PATCHER.COM by the instruction profiler
# (tests/bench/dos_profile.py) and, when asked, in DOSBox.
#
#   scripts/bench_finish.sh
#
# Cases on Linux: a patch of 100 files of 64 KiB (10 replace records of 16
# bytes each), and 10,000 and 100,000 replace records of 16 bytes over one
# 16 MiB file. For each, and each build: the question of a plain run
# (answered n: the survey and the checks), the plain apply (answered y), the
# question of the run after an apply stopped in the middle (answered n: the
# survey and the check of the patches), and that run's whole finish
# (answered y). Beside them, what a player could use instead: cp of the new
# files and xdelta3 -d, each followed by an fsync of what it wrote (sync
# FILE), as patcher commits its work.
#
# The stopped apply is made once per case by the host test build's fault
# hook (KIT_CRASH_AT, tests/fault_hooks.cpp): the operations of a whole
# apply are counted (KIT_CRASH_COUNT) and the process ends as if killed at
# half of them; the table says how many records that left done. Every timed
# command is first run once and checked (the folder it leaves byte for byte,
# the question it asks).
#
# Timing: ROUNDS paired rounds (default 21, after one round not counted);
# each round runs every command of a case once, in an order that turns from
# round to round, each after a preparation (the folder restored and synced
# to the disk) outside the timed command. The figures are the medians of the
# rounds (hyperfine, one run per command and round); a ratio is the one of
# the medians, and in brackets the median of the rounds' own ratios.
#
# DOS: the 100,000-record case of scripts/bench_dos.sh (16 bytes every 40
# bytes of a 4,000,000-byte file), stopped in the middle the same way by the
# host test build, profiled for the plain question, the plain apply, the
# question after the stop and the finish (needs python3-unicorn and
# python3-capstone for /usr/bin/python3; left out without them). The
# profiler counts instructions; DOSBox at its default speed runs about 3,000
# of them per ms. DOSBOX_RUNS=N (default 0) also times the four in DOSBox,
# N rounds, beside DOSBox's own start and stop in an empty folder; each
# round takes some minutes.
#
# Other settings: WORK=DIR the work folder (default build/bench-finish; it
# must be on a disk, not in memory), CRASH_POINT=F where the apply is stopped
# (default 0.5, a share of its operations), COMPARE=RESULTS.json prints the
# figures of an earlier run (its WORK/results.json) beside this one's,
# NO_BUILD=1 takes the builds as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ -z "${NO_BUILD:-}" ]; then
  source scripts/packages.sh
  install_packages build targets bench dos_bench
  # The timed host program as a release builds it, without the fault hooks;
  # the test build gives write_patch and the hooks that stop an apply.
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKIT_TARGET=host -DKIT_TESTS=OFF > /dev/null
  cmake --build build/bench -j8 --target patcher > /dev/null
  cmake --preset host > /dev/null
  cmake --build --preset host --target patcher write_patch > /dev/null
  cmake --preset linux-i386 > /dev/null
  cmake --build --preset linux-i386 --target patcher > /dev/null
  cmake --preset dos > /dev/null
  cmake --build --preset dos --target patcher > /dev/null
fi

work=$(realpath -m "${WORK:-build/bench-finish}")
mkdir -p "$work"
case $(stat -f -c %T "$work") in
  tmpfs|ramfs) echo "bench_finish: $work is in memory; give WORK a folder on a disk" >&2; exit 1 ;;
esac

dos_ready=
if [ -f build/dos/bin/PATCHER.COM ] &&
   /usr/bin/python3 -c 'import unicorn, capstone' 2> /dev/null; then
  rm -rf "$work/dos"
  PREPARE_ONLY="$work/dos" bash scripts/bench_dos.sh build/dos/bin build/host/bin/write_patch
  dos_ready=1
fi

exec python3 - "$root" "$work" "$dos_ready" <<'PY'
import json, os, random, re, shlex, shutil, statistics, subprocess, sys

root, work, dos_ready = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
sys.path.insert(0, os.path.join(root, "tests"))
from scenario import inplace, patch, replace  # noqa: E402

ROUNDS = int(os.environ.get("ROUNDS", "21"))
DOSBOX_RUNS = int(os.environ.get("DOSBOX_RUNS", "0"))
CRASH_POINT = float(os.environ.get("CRASH_POINT", "0.5"))
BUILDS = {"host": os.path.join(root, "build/bench/bin/patcher"),
          "i386": os.path.join(root, "build/linux-i386/bin/patcher")}
TEST_PATCHER = os.path.join(root, "build/host/bin/patcher")
WRITE_PATCH = os.path.join(root, "build/host/bin/write_patch")
CRASHED_STATUS = 77   # what a fault hook's stop ends with
RECORD = 16
q = shlex.quote

for path in list(BUILDS.values()) + [TEST_PATCHER, WRITE_PATCH]:
    if not os.path.exists(path):
        sys.exit("bench_finish: %s is missing; build it (or run without NO_BUILD)" % path)

answers = {}
for name, text in (("yes", "y\n"), ("no", "n\n"), ("dos_yes", "y\r\n"), ("dos_no", "n\r\n")):
    answers[name] = os.path.join(work, name)
    with open(answers[name], "w", newline="") as f:
        f.write(text)


def write_folder(folder, files):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def read_folder(folder):
    found = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


def copy_folder(source, target):
    shutil.rmtree(target, ignore_errors=True)
    subprocess.run(["cp", "-a", source, target], check=True)


def spread_records(rng, data, count):
    """count replace records spread evenly over data; the records and the
    changed bytes."""
    changed = bytearray(data)
    records = []
    step = len(data) // count
    for i in range(count):
        at = i * step + rng.randrange(step - RECORD)
        old = data[at:at + RECORD]
        new = bytes(b ^ 0x5A for b in old)
        records.append(replace(at, old, new))
        changed[at:at + RECORD] = new
    return records, bytes(changed)


def records_done(folder, changes):
    """How many records of the changes hold their new bytes in folder."""
    done = 0
    for name, _, _, records in changes:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        done += sum(data[r.offset:r.offset + r.size] == r.payload[r.size:]
                    for r in records)
    return done


def stop_in_middle(pristine, target, patch_name):
    """The folder that an apply ended as if killed at CRASH_POINT of its
    operations leaves, made in target; returns (the operation it stopped at,
    all of them)."""
    copy_folder(pristine, target)
    counted = subprocess.run([TEST_PATCHER], cwd=target, stdin=open(answers["yes"]),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                             env=dict(os.environ, KIT_CRASH_COUNT="1"), check=True)
    operations = int(re.search(r"operations: (\d+)", counted.stderr).group(1))
    at = max(1, int(operations * CRASH_POINT))
    copy_folder(pristine, target)
    stopped = subprocess.run([TEST_PATCHER], cwd=target, stdin=open(answers["yes"]),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=dict(os.environ, KIT_CRASH_AT=str(at)))
    if stopped.returncode != CRASHED_STATUS or not os.path.exists(
            os.path.join(target, "PATCHER.RUN")):
        sys.exit("bench_finish: the apply of %s stopped at operation %d did not leave "
                 "an interrupted run (status %d)" % (patch_name, at, stopped.returncode))
    return at, operations


def hyperfine_round(commands, json_path):
    """One run of each (label, command, prepare); label -> seconds."""
    argv = ["hyperfine", "--style", "none", "--runs", "1", "--export-json", json_path]
    for _, _, prepare in commands:
        argv += ["--prepare", prepare + " && sync"]
    for label, command, _ in commands:
        argv += ["--command-name", label, command]
    # Its warnings about commands under 5 ms would bury the table; its
    # errors are shown.
    made = subprocess.run(argv, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if made.returncode != 0:
        sys.exit("bench_finish: hyperfine failed:\n" + made.stderr)
    with open(json_path) as f:
        return {r["command"]: r["times"][0] for r in json.load(f)["results"]}


def paired_rounds(commands, rounds, json_path, warmup=True):
    """label -> the times of the rounds, each round every command once, the
    order turned by one each round."""
    times = {label: [] for label, _, _ in commands}
    for number in range(-1 if warmup else 0, rounds):
        turn = number % len(commands)
        ordered = commands[turn:] + commands[:turn]
        got = hyperfine_round(ordered, json_path)
        if number >= 0:
            for label, seconds in got.items():
                times[label].append(seconds)
    return times


class Case:
    """A patch of replace records over files: changes are (name, old bytes,
    new bytes, records)."""

    def __init__(self, key, label, changes):
        self.key, self.label, self.changes = key, label, changes
        self.dir = os.path.join(work, key)
        self.pristine = os.path.join(self.dir, "pristine")
        self.applied = os.path.join(self.dir, "applied")
        self.stopped = os.path.join(self.dir, "stopped")
        self.new = os.path.join(self.dir, "new")
        self.run = os.path.join(self.dir, "run")
        self.other = os.path.join(self.dir, "other")
        self.records = sum(len(c[3]) for c in changes)

    def prepare(self):
        os.makedirs(self.dir, exist_ok=True)
        write_folder(self.pristine, {name: old for name, old, _, _ in self.changes})
        description = patch(*[inplace(name, len(old), *records)
                              for name, old, _, records in self.changes]).description()
        subprocess.run([WRITE_PATCH, os.path.join(self.pristine, "UPGRADE.PAT")],
                       input=description.encode(), check=True)
        self.patch_size = os.path.getsize(os.path.join(self.pristine, "UPGRADE.PAT"))
        after = read_folder(self.pristine)
        after.update({name: new for name, _, new, _ in self.changes})
        write_folder(self.applied, after)
        write_folder(self.new, {name: new for name, _, new, _ in self.changes})
        self.stopped_at, self.operations = stop_in_middle(self.pristine, self.stopped,
                                                          "UPGRADE.PAT")
        self.done = records_done(self.stopped, self.changes)
        self.deltas = {}
        if len(self.changes) == 1:
            for name, _, _, _ in self.changes:
                delta = os.path.join(self.dir, name + ".xdelta")
                subprocess.run(["xdelta3", "-e", "-f", "-s", os.path.join(self.pristine, name),
                                os.path.join(self.new, name), delta], check=True)
                self.deltas[name] = delta

    def patcher(self, program, answer, out="/dev/null"):
        return "cd %s && exec %s < %s > %s" % (q(self.run), q(program), q(answers[answer]),
                                               q(out))

    def restore(self, state):
        return "rm -rf %s && cp -a %s %s" % (q(self.run), q(state), q(self.run))

    def commands(self):
        """(label, command, prepare, check) of every timed command; check(out)
        says what is wrong after the command ran with its output in out."""
        found = []
        pristine = read_folder(self.pristine)
        stopped = read_folder(self.stopped)
        applied = read_folder(self.applied)

        def folder_is(expected, text):
            def check(out):
                with open(out, "rb") as f:
                    said = f.read().decode("latin-1")
                if text not in said:
                    return "it did not say %r" % text
                if read_folder(self.run) != expected:
                    return "it left the wrong files"
                return None
            return check
        for build, program in BUILDS.items():
            found += [
                ("%s question" % build, program, "no", self.pristine,
                 folder_is(pristine, "Applying patch UPGRADE.PAT.\n")),
                ("%s apply" % build, program, "yes", self.pristine,
                 folder_is(applied, "Applying patch UPGRADE.PAT.\n")),
                ("%s interrupted question" % build, program, "no", self.stopped,
                 folder_is(stopped, "was interrupted; this run finishes it.")),
                ("%s finish" % build, program, "yes", self.stopped,
                 folder_is(applied, "was interrupted; this run finishes it.")),
            ]
        made = []
        for label, program, answer, state, check in found:
            made.append((label, lambda out, p=program, a=answer: self.patcher(p, a, out),
                         self.restore(state), check))
        outs = " ".join(q(os.path.join(self.other, name)) for name, _, _, _ in self.changes)
        clear = "rm -rf %s && mkdir %s" % (q(self.other), q(self.other))

        def other_is(out):
            for name, _, new, _ in self.changes:
                with open(os.path.join(self.other, name), "rb") as f:
                    if f.read() != new:
                        return "it wrote the wrong %s" % name
            return None
        cp = "cp %s/* %s/" % (q(self.new), q(self.other))
        made.append(("cp+fsync", lambda out: "%s && sync %s" % (cp, outs), clear, other_is))
        # The floor of these timings: a program that does nothing, started
        # the way patcher is.
        made.append(("true", lambda out: "cd %s && exec /bin/true < %s > %s" % (
            q(self.run), q(answers["no"]), q(out)), self.restore(self.pristine), lambda out: None))
        if self.deltas:
            decode = " && ".join("xdelta3 -d -f -s %s %s %s" % (
                q(os.path.join(self.pristine, name)), q(delta), q(os.path.join(self.other, name)))
                for name, delta in self.deltas.items())
            made.append(("xdelta3+fsync", lambda out: "%s && sync %s" % (decode, outs), clear,
                         other_is))
        return made

    def measure(self):
        made = self.commands()
        out = os.path.join(self.dir, "out")
        for label, command, prepare, check in made:
            subprocess.run(["sh", "-c", prepare + " && " + command(out)], check=True,
                           stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            if not os.path.exists(out):
                open(out, "w").close()
            wrong = check(out)
            if wrong:
                sys.exit("bench_finish: %s, %s: %s" % (self.label, label, wrong))
            os.remove(out)
        return paired_rounds([(label, command("/dev/null"), prepare)
                              for label, command, prepare, _ in made],
                             ROUNDS, os.path.join(self.dir, "round.json"))


def ms(seconds):
    return "n/a" if seconds is None else "%.1f ms" % (seconds * 1000)


def ratios(times, a, b):
    """'M.MMx (P.PPx)': the ratio of the medians, and the median of the
    rounds' own ratios."""
    if a not in times or b not in times:
        return "n/a"
    of_medians = statistics.median(times[a]) / statistics.median(times[b])
    paired = statistics.median(x / y for x, y in zip(times[a], times[b]))
    return "%.2fx (%.2fx)" % (of_medians, paired)


def host_cases():
    rng = random.Random(2)
    program = rng.randbytes(16 << 20)
    cases = []
    for count in (10000, 100000):
        records, changed = spread_records(rng, program, count)
        cases.append(Case("r%d" % count, "{:,} records".format(count),
                          [("NORVATH.EXE", program, changed, records)]))
    many = []
    for i in range(100):
        data = rng.randbytes(64 * 1024)
        records, changed = spread_records(rng, data, 10)
        many.append(("F%03d.DAT" % i, data, changed, records))
    return [Case("files100", "100 files", many)] + cases


def dos_part():
    """The instruction counts (and DOSBox times, with DOSBOX_RUNS) of
    PATCHER.COM on the 100,000-record 4 MB case."""
    base = os.path.join(work, "dos")
    program = os.path.join(root, "build/dos/bin/PATCHER.COM")
    large, applied, stopped, run = (os.path.join(base, d) for d in
                                    ("large", "applied", "stopped", "run"))
    copy_folder(large, applied)
    subprocess.run([BUILDS["host"]], cwd=applied, stdin=open(answers["yes"]),
                   stdout=subprocess.DEVNULL, check=True)
    if read_folder(applied)["GAME.EXE"] == read_folder(large)["GAME.EXE"]:
        sys.exit("bench_finish: the host program did not apply the DOS case")
    at, operations = stop_in_middle(large, stopped, "01.PAT")
    before, after = read_folder(large)["GAME.EXE"], read_folder(applied)["GAME.EXE"]
    now = read_folder(stopped)["GAME.EXE"]
    done = sum(now[i:i + 16] == after[i:i + 16] for i in range(0, len(before), 40))
    plain, finishing = "Applying patch 01.PAT.\r\n", "was interrupted; this run finishes it."
    runs = [("question", large, "dos_no", large, plain),
            ("apply", large, "dos_yes", applied, plain),
            ("interrupted question", stopped, "dos_no", stopped, finishing),
            ("finish", stopped, "dos_yes", applied, finishing)]
    counts = {}
    out, err = os.path.join(base, "out"), os.path.join(base, "err")
    for label, state, answer, expected, text in runs:
        copy_folder(state, run)
        made = subprocess.run(["/usr/bin/python3", os.path.join(root, "tests/bench/dos_profile.py"),
                               program, run, "--stdin", answers[answer], "--top", "0",
                               "--out", out, "--err", err],
                              capture_output=True, text=True)
        found = re.search(r"instructions: (\d+)", made.stdout)
        if made.returncode != 0 or not found:
            sys.exit("bench_finish: the profile of PATCHER.COM, %s, failed:\n%s%s"
                     % (label, made.stdout, made.stderr))
        said = open(out, "rb").read().decode("latin-1")
        if text not in said or read_folder(run) != read_folder(expected):
            sys.exit("bench_finish: PATCHER.COM, %s, did not say %r or left the wrong files"
                     % (label, text))
        counts[label] = int(found.group(1))
    dosbox = None
    if DOSBOX_RUNS > 0 and shutil.which("dosbox"):
        launcher = os.path.join(root, "tests/launchers/dosbox.sh")
        empty = os.path.join(base, "empty")

        def launch(answer):
            return ("DOSBOX_CYCLES=auto DOSBOX_TIMEOUT=900 %s %s %s %s %s %s"
                    % (q(launcher), q(program), q(run), q(answers[answer]), q(out), q(err)))
        commands = [("DOSBox alone", launch("dos_yes") + " || test $? = 1",
                     "rm -rf %s && cp -a %s %s" % (q(run), q(empty), q(run)))]
        for label, state, answer, expected, text in runs:
            # The run checks itself: a timed run that failed would measure nothing.
            commands.append((label, "%s && grep -q %s %s && cmp -s %s %s" % (
                launch(answer), q(text.strip()), q(out), q(os.path.join(run, "GAME.EXE")),
                q(os.path.join(expected, "GAME.EXE"))),
                "rm -rf %s && cp -a %s %s" % (q(run), q(state), q(run))))
        dosbox = paired_rounds(commands, DOSBOX_RUNS, os.path.join(base, "round.json"),
                               warmup=False)
    return {"counts": counts, "dosbox": dosbox, "stopped_at": at, "operations": operations,
            "done": done, "records": len(before) // 40}


def main():
    cases = host_cases()
    print("Preparing the cases and the stopped applies ...", flush=True)
    for case in cases:
        case.prepare()
    results = {}
    for case in cases:
        print("Timing %s, %d rounds ..." % (case.label, ROUNDS), flush=True)
        results[case.key] = case.measure()
    dos = None
    if dos_ready:
        print("Profiling PATCHER.COM%s ..." % (", and %d rounds in DOSBox" % DOSBOX_RUNS
                                               if DOSBOX_RUNS else ""), flush=True)
        dos = dos_part()

    tree = subprocess.run(["git", "-C", root, "describe", "--always", "--dirty"],
                          capture_output=True, text=True).stdout.strip()
    flat = {}
    print()
    print("Tree %s; work folder %s on %s. Medians of %d paired rounds." % (
        tree, work, subprocess.run(["stat", "-f", "-c", "%T", work], capture_output=True,
                                   text=True).stdout.strip(), ROUNDS))
    print("question: answered n (the survey and checks); apply: answered y; interr.: the run "
          "after an apply stopped in the middle")
    head = "%-16s %-5s %11s %11s %11s %11s %16s %16s"
    print(head % ("case", "build", "question", "apply", "interr. q.", "finish",
                  "interr. q./q.", "finish/apply"))
    for case in cases:
        times = results[case.key]
        for build in BUILDS:
            runs = ("question", "apply", "interrupted question", "finish")
            medians = [statistics.median(times["%s %s" % (build, what)]) for what in runs]
            for what, value in zip(runs, medians):
                flat["%s/%s %s" % (case.key, build, what)] = value
            print(head % (case.label if build == "host" else "", build, *map(ms, medians),
                          ratios(times, build + " interrupted question", build + " question"),
                          ratios(times, build + " finish", build + " apply")))
    print()
    head = "%-16s %11s %14s %18s %18s %18s %18s"
    print(head % ("case", "cp+fsync", "xdelta3+fsync", "host/cp+fsync", "i386/cp+fsync",
                  "host/xdelta3+fs.", "i386/xdelta3+fs."))
    for case in cases:
        times = results[case.key]
        refs = [statistics.median(times[r]) if r in times else None
                for r in ("cp+fsync", "xdelta3+fsync")]
        for r, value in zip(("cp+fsync", "xdelta3+fsync"), refs):
            if value is not None:
                flat["%s/%s" % (case.key, r)] = value
        print(head % (case.label, ms(refs[0]), ms(refs[1]),
                      ratios(times, "host apply", "cp+fsync"),
                      ratios(times, "i386 apply", "cp+fsync"),
                      ratios(times, "host apply", "xdelta3+fsync"),
                      ratios(times, "i386 apply", "xdelta3+fsync")))
    print()
    for case in cases:
        print("%s: patch %d KiB; stopped at operation %d of %d, %d of %d records done; "
              "/bin/true started alike %s" % (
                  case.label, case.patch_size // 1024, case.stopped_at, case.operations,
                  case.done, case.records, ms(statistics.median(results[case.key]["true"]))))
        flat["%s/true" % case.key] = statistics.median(results[case.key]["true"])
    if dos:
        counts = dos["counts"]
        print()
        print("PATCHER.COM, 100,000 records over 4,000,000 bytes (stopped at operation %d of "
              "%d of the host test build, %d of %d records done):"
              % (dos["stopped_at"], dos["operations"], dos["done"], dos["records"]))
        head = "  %-22s %14s %16s %14s"
        print(head % ("run", "instructions", "at 3,000 per ms", "DOSBox"))
        alone = statistics.median(dos["dosbox"]["DOSBox alone"]) if dos["dosbox"] else None
        for label, count in counts.items():
            flat["dos/%s instructions" % label] = count
            box = "n/a"
            if dos["dosbox"]:
                seconds = statistics.median(dos["dosbox"][label]) - alone
                flat["dos/%s dosbox" % label] = seconds
                box = "%.2f s" % seconds
            print(head % (label, "{:,}".format(count), "%.2f s" % (count / 3000 / 1000), box))
        if dos["dosbox"]:
            print("  DOSBox: medians of %d rounds less DOSBox's start and stop alone (%.2f s)"
                  % (DOSBOX_RUNS, alone))
        print("  interrupted question/question %.2fx, finish/apply %.2fx (instructions)"
              % (counts["interrupted question"] / counts["question"],
                 counts["finish"] / counts["apply"]))
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump({"tree": tree, "rounds": ROUNDS, "figures": flat,
                   "times": {c.key: results[c.key] for c in cases}, "dos": dos}, f, indent=1)
    print("\nresults in %s" % os.path.join(work, "results.json"))
    earlier = os.environ.get("COMPARE")
    if earlier:
        with open(earlier) as f:
            old = json.load(f)
        print("\nAgainst %s (tree %s):" % (earlier, old.get("tree")))
        print("  %-36s %14s %14s %8s" % ("figure", "then", "now", "now/then"))
        for key, value in flat.items():
            then = old["figures"].get(key)
            shown = (lambda v: "{:,}".format(v)) if "instructions" in key else ms
            print("  %-36s %14s %14s %8s" % (key, "n/a" if then is None else shown(then),
                                              shown(value),
                                              "%.2fx" % (value / then) if then else "n/a"))


main()
PY
