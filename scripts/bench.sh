#!/usr/bin/env bash
# The benchmark: builds an optimised host build in build/bench and prints the
# table of tests/bench/bench.py (patch apply and removal against xdelta3,
# bspatch and cp (xdelta3 and cp also with an fsync), a patch of 100 files with and
# without commits, the survey, mapreset against cp, makepatch against
# xdelta3 -e -9, and the patch sizes of makepatch, xdelta3 and bsdiff raw and
# after gzip -9 for the demo's release pair and a 100 MiB file shifted by 100
# bytes). Not a test: nothing here passes or fails on time. Extra arguments
# go to bench.py (e.g. --runs 20, or --only makepatch for the makepatch part).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_packages build bench

# mkpatch, which writes the patches, is built with the tests.
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKIT_TARGET=host -DKIT_TESTS=ON > /dev/null
cmake --build build/bench -j8 --target patcher mapreset makepatch mkpatch > /dev/null
rm -rf build/bench/work
# The demo's two releases (it builds the host preset and shows an upgrade).
bash scripts/demo.sh > /dev/null
exec python3 tests/bench/bench.py --bindir build/bench/bin --work build/bench/work \
  --demo build/demo "$@"
