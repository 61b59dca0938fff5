#!/usr/bin/env bash
# Builds the kit (host preset) and shows a whole upgrade in build/demo: two
# generated releases of a small game, makepatch building the patch between
# them, patcher applying it in a game folder answering "y", what changed, and
# patcher removing it again.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
if ! command -v cmake > /dev/null || ! command -v g++ > /dev/null ||
   [ ! -e /usr/include/gtest/gtest.h ]; then
  if [ "$(id -u)" = 0 ]; then
    install_packages build
  else
    echo "demo.sh needs cmake, g++ and GoogleTest (run it as root to install them)" >&2
    exit 1
  fi
fi

cmake --preset host > /dev/null
cmake --build --preset host > /dev/null
bin=$PWD/build/host/bin

demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/v1.0/MAPS" "$demo/v1.1/MAPS"
cd "$demo"

# Release 1.0: a program file, a level file, a table of items and a map.
printf 'NORVATH II v1.0 (c) game code ......' > v1.0/N2.EXE
printf 'LEVEL 1: the starting caves' > v1.0/LEVEL1.DAT
printf 'sword 10\nshield 5\n' > v1.0/ITEMS.DAT
printf 'map of the caves: ..#..#..' > v1.0/MAPS/CAVES.MAP

# Release 1.1: the program's version and a tail of fixes, a backup of the
# level file, the item table under a new name, a changed map and a note.
printf 'NORVATH II v1.1 (c) game code ...... +fixes!\n' > v1.1/N2.EXE
cp v1.0/LEVEL1.DAT v1.1/LEVEL1.DAT
cp v1.0/LEVEL1.DAT v1.1/LEVEL1.BAK
cp v1.0/ITEMS.DAT v1.1/ITEMS2.DAT
printf 'map of the caves: ..#.....' > v1.1/MAPS/CAVES.MAP
printf 'Upgrade 1.1 applied\n' > v1.1/README.N2

echo "== makepatch v1.0 v1.1 UPGRADE1.PAT"
"$bin/makepatch" v1.0 v1.1 UPGRADE1.PAT

# The player's game folder: release 1.0 with the patch put into it.
cp -r v1.0 game
cp UPGRADE1.PAT game/
cd game
echo
echo "== Game folder before: $demo/game"
ls -lR
echo
echo "== patcher, answering y"
echo y | "$bin/patcher"
echo
echo
echo "== What changed"
for f in $( ( (cd ../v1.0 && find . -type f); find . -type f) | sort -u); do
  if [ ! -e "$f" ]; then
    echo "-- $f: removed (it was: $(tr '\n' '|' < "../v1.0/$f"))"
  elif [ ! -e "../v1.0/$f" ]; then
    [ "$f" = ./UPGRADE1.PAT ] || echo "-- $f: new: $(tr '\n' '|' < "$f")"
  elif ! cmp -s "$f" "../v1.0/$f"; then
    echo "-- $f: was: $(tr '\n' '|' < "../v1.0/$f")"
    echo "   $(printf '%*s' ${#f} '')  now: $(tr '\n' '|' < "$f")"
  fi
done
if diff -r -x UPGRADE1.PAT . ../v1.1 > /dev/null; then
  echo "The game folder now equals release 1.1."
fi
echo
echo "== patcher again, answering y: the upgrade comes off"
echo y | "$bin/patcher"
echo
echo
if diff -r -x UPGRADE1.PAT . ../v1.0 > /dev/null; then
  echo "The game folder equals release 1.0 again."
else
  echo "The game folder differs from release 1.0:" >&2
  diff -r -x UPGRADE1.PAT . ../v1.0 >&2 || true
  exit 1
fi
