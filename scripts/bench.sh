#!/usr/bin/env bash
# The benchmark: builds an optimised host build in build/bench and the
# delivered 32-bit Linux and Windows programs (presets linux-i386 and win32),
# and prints the table of tests/bench/bench.py (patch apply and removal
# against xdelta3, bspatch and cp (xdelta3 and cp also with an fsync), the
# delivered Linux program's apply in the same runs, the Windows program under
# wine against the Linux one on a patch that runs for long, a patch of 100
# files with and without commits, the survey, mapreset against cp, makepatch
# against xdelta3 -e -9, and the patch sizes of makepatch, xdelta3 and bsdiff
# raw and after gzip -9 for the demo's release pair and a 100 MiB file shifted
# by 100 bytes). Its work folder, build/bench/work, must be on a disk, not in
# memory. Not a test: nothing here passes or fails on time. Extra arguments
# go to bench.py (e.g. --runs 20, or --only makepatch for the makepatch part).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_packages build targets bench

# The programs as a release builds them, without the test builds' fault hooks;
# write_patch, which writes the patches, is a test tool and comes from a build with
# the tests.
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKIT_TARGET=host -DKIT_TESTS=OFF > /dev/null
cmake --build build/bench -j8 --target patcher mapreset makepatch > /dev/null
cmake -S . -B build/bench-tools -DCMAKE_BUILD_TYPE=Release -DKIT_TARGET=host -DKIT_TESTS=ON > /dev/null
cmake --build build/bench-tools -j8 --target write_patch > /dev/null
# The programs that players get, built as they are delivered.
for preset in linux-i386 win32; do
  cmake --preset $preset > /dev/null
  cmake --build --preset $preset --target patcher > /dev/null
done
rm -rf build/bench/work
# The demo's two releases (it builds the host preset and shows an upgrade).
bash scripts/demo.sh > /dev/null
exec python3 tests/bench/bench.py --bindir build/bench/bin --write-patch build/bench-tools/bin/write_patch \
  --work build/bench/work \
  --demo build/demo --linux-bindir build/linux-i386/bin --win32-bindir build/win32/bin "$@"
