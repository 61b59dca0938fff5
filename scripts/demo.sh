#!/usr/bin/env bash
# Builds the kit (host preset), makes a sample game folder with one patch in
# build/demo, runs patcher there answering "y", and shows what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v cmake > /dev/null || ! command -v g++ > /dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake g++ libgtest-dev python3 > /dev/null
  else
    echo "demo.sh needs cmake and g++ (run it as root to install them)" >&2
    exit 1
  fi
fi
if [ "$(id -u)" = 0 ] && [ ! -e /usr/include/gtest/gtest.h ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgtest-dev > /dev/null
fi

cmake --preset host > /dev/null
cmake --build --preset host > /dev/null
bin=$PWD/build/host/bin

demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/game" "$demo/before"
cd "$demo/game"

# A small game: a program file, a level file and a table of items.
printf 'NORVATH II v1.0 (c) game code ......' > N2.EXE
printf 'LEVEL 1: the starting caves' > LEVEL1.DAT
printf 'sword 10\nshield 5\n' > ITEMS.DAT

hex() { printf '%b' "$1" | od -An -tx1 -v | tr -d ' \n'; }

# The sample patch, described record by record (see tests/scenario.py):
# the program patched in place (version text replaced, a tail appended), a
# backup copy of the level file, the item table under a new name, and a new
# configuration note added.
size() { wc -c < "$1" | tr -d ' '; }
cat > "$demo/sample.txt" <<DESC
header size=auto tag=$(hex PZ) version=$(hex 1)
file 0 $(hex N2.EXE) - $(size N2.EXE)
data 0 11 4 $(hex v1.0)$(hex v1.1)
data 1 $(size N2.EXE) 9 $(hex ' +fixes!\n')
file 1 $(hex LEVEL1.DAT) $(hex LEVEL1.BAK) $(size LEVEL1.DAT)
file 2 $(hex ITEMS.DAT) $(hex ITEMS2.DAT) $(size ITEMS.DAT)
data 1 $(size ITEMS.DAT) 7 $(hex 'bow 12\n')
file 3 - $(hex README.N2) 0
data 1 0 20 $(hex 'Upgrade 1.1 applied\n')
DESC
"$bin/mkpatch" 01.PAT < "$demo/sample.txt"
cp -p ./* "$demo/before/"

echo "== Game folder before: $demo/game"
ls -l
echo
echo "== patcher, answering y"
echo y | "$bin/patcher"
echo
echo
echo "== What changed"
for f in $( (ls "$demo/before"; ls) | sort -u); do
  if [ ! -e "$f" ]; then
    echo "-- $f: removed (it was: $(cat "$demo/before/$f" | tr '\n' '|'))"
  elif [ ! -e "$demo/before/$f" ]; then
    echo "-- $f: new: $(tr '\n' '|' < "$f")"
  elif ! cmp -s "$f" "$demo/before/$f"; then
    echo "-- $f: was: $(tr '\n' '|' < "$demo/before/$f")"
    echo "   $(printf '%*s' ${#f} '')  now: $(tr '\n' '|' < "$f")"
  fi
done
echo
echo "Run $bin/patcher in $demo/game again to remove the patch."
