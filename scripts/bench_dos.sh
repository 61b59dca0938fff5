#!/usr/bin/env bash
# Benchmark of the DOS programs in DOSBox at its default speed (a benchmark,
# never a test): MAPRESET.COM on the 29-file world of the scenarios, and
# PATCHER.COM applying a patch of 1,000 data records. Each run starts DOSBox
# afresh on a fresh copy of the folder; a run of PATCHER.COM in an empty
# folder measures DOSBox's own start and stop, so that what the program
# itself takes is the difference of the medians.
#
#   scripts/bench_dos.sh [DOS_BINDIR [WRITE_PATCH]]   (default build/dos/bin, build/host/bin/write_patch)
#   RUNS=N sets the number of timed runs (default 10).
#   AGAINST=OTHER_DOS_BINDIR times the programs of another build in the same
#   run, so that the two builds' medians compare fairly.
#   LARGE_RUNS=N sets the timed runs of the 100,000-record patch (default 2;
#   0 leaves it out): how long the player waits for the question (answered
#   N) and for the whole apply. Each run takes a minute or more.
#   PREPARE_ONLY=DIR makes the folders (world, patched, large) and the
#   answers (yes, no) in DIR and stops, for the profiler.
#
# Where the instructions go: tests/bench/dos_profile.py runs one program on
# an emulated CPU with a small DOS of its own and lists the functions of the
# link map by the instructions they execute, which is DOSBox's time at
# 3,000 per ms. The run changes the folder, so give it a copy:
#   PREPARE_ONLY=/tmp/dos-bench scripts/bench_dos.sh
#   cp -r /tmp/dos-bench/large /tmp/dos-bench/run
#   python3 tests/bench/dos_profile.py build/dos/bin/PATCHER.COM /tmp/dos-bench/run \
#     --stdin /tmp/dos-bench/yes --top 30
set -euo pipefail
cd "$(dirname "$0")/.."
bindir=$(realpath "${1:-build/dos/bin}")
write_patch=$(realpath "${2:-build/host/bin/write_patch}")
runs=${RUNS:-10}
if ! command -v hyperfine > /dev/null ||
   ! /usr/bin/python3 -c 'import unicorn, capstone' 2> /dev/null; then
  source scripts/packages.sh
  install_packages dos_bench
fi

if [ -n "${PREPARE_ONLY:-}" ]; then
  mkdir -p "$PREPARE_ONLY"
  work=$(realpath "$PREPARE_ONLY")
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
large_runs=${LARGE_RUNS:-2}
mkdir -p "$work/world" "$work/patched" "$work/empty" "$work/large"

python3 - "$work" "$write_patch" <<'PY'
import os, subprocess, sys
sys.path.insert(0, "tests")
from scenario import inplace, patch, pattern, replace
from world import busy_world

work, write_patch = sys.argv[1], sys.argv[2]
for name, data in busy_world().items():
    with open(os.path.join(work, "world", name), "wb") as f:
        f.write(data)

# 1,000 replace records of 8 bytes, spread over a 60,000-byte program file.
game = pattern(60000, seed=5)
records = [replace(at, game[at:at + 8], pattern(8, seed=at + 1)) for at in range(0, 60000, 60)]
assert len(records) == 1000
with open(os.path.join(work, "patched", "GAME.EXE"), "wb") as f:
    f.write(game)
description = patch(inplace("GAME.EXE", game, *records)).description()
subprocess.run([write_patch, os.path.join(work, "patched", "01.PAT")],
               input=description.encode(), check=True)

# 100,000 replace records of 16 bytes, one every 40 bytes of a 4,000,000-byte
# file.
big = pattern(4000000, seed=7)
new = pattern(4000000, seed=8)
records = [replace(at, big[at:at + 16], new[at:at + 16]) for at in range(0, 4000000, 40)]
assert len(records) == 100000
with open(os.path.join(work, "large", "GAME.EXE"), "wb") as f:
    f.write(big)
description = patch(inplace("GAME.EXE", big, *records)).description()
subprocess.run([write_patch, os.path.join(work, "large", "01.PAT")],
               input=description.encode(), check=True)
PY
printf 'y\r\n' > "$work/yes"
printf 'n\r\n' > "$work/no"
[ -z "${PREPARE_ONLY:-}" ] || exit 0

launch() {  # BINDIR PROGRAM FOLDER STDIN
  echo "DOSBOX_CYCLES=auto DOSBOX_TIMEOUT=900 tests/launchers/dosbox.sh $1/$2 $work/run $work/$4 $work/out $work/err"
}
fresh() { echo "rm -rf $work/run && cp -r $work/$1 $work/run"; }

commands=(-n "DOSBox alone (PATCHER.COM, no patch files)" --prepare "$(fresh empty)"
          "$(launch "$bindir" PATCHER.COM run yes) || true")
for build in "$bindir" ${AGAINST:+"$(realpath "$AGAINST")"}; do
  label=""
  [ -n "${AGAINST:-}" ] && label=" ($build)"
  commands+=(-n "MAPRESET.COM, 29-file world$label" --prepare "$(fresh world)"
             "$(launch "$build" MAPRESET.COM run yes)"
             -n "PATCHER.COM, 1,000-record patch$label" --prepare "$(fresh patched)"
             "$(launch "$build" PATCHER.COM run yes) && grep -q 'Applying patch 01.PAT' $work/out")
done
hyperfine --runs "$runs" --warmup 1 --export-json "$work/times.json" "${commands[@]}"
if [ "$large_runs" -gt 0 ]; then
  hyperfine --runs "$large_runs" --export-json "$work/large.json" \
    -n "PATCHER.COM, 100,000-record patch, to the question (answered N)" \
    --prepare "$(fresh large)" \
    "$(launch "$bindir" PATCHER.COM run no) && grep -q 'Applying patch 01.PAT' $work/out" \
    -n "PATCHER.COM, 100,000-record patch, the whole apply" --prepare "$(fresh large)" \
    "$(launch "$bindir" PATCHER.COM run yes) && grep -q 'Applying patch 01.PAT' $work/out"
fi

# The applied patch must really be in place (each apply's run checks its
# output): a benchmark of a failing run would measure nothing.

python3 - "$work/times.json" "$work/large.json" <<'PY'
import json, os, sys
results = json.load(open(sys.argv[1]))["results"]
if os.path.exists(sys.argv[2]):
    results += json.load(open(sys.argv[2]))["results"]
base = results[0]["median"]
print("\nmedians at DOSBox's default speed:")
for r in results:
    extra = "" if r is results[0] else "  (program: %.2f s)" % (r["median"] - base)
    print("  %-60s %.2f s%s" % (r["command"], r["median"], extra))
PY
