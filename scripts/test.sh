#!/usr/bin/env bash
# Installs what the tests need, builds the kit for every target and runs every
# test suite: the host build's unit tests and scenarios, and the scenarios
# against each deliverable build. The last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_packages build targets

# Each deliverable build that has a preset is built in build/<preset> and its
# programs are handed to the host build's CTest as one more scenario suite.
suites=()
presets=$(cmake --list-presets=configure)
for preset in linux-i386 win32 dos; do
  if grep -q "\"$preset\"" <<< "$presets"; then
    cmake --preset "$preset" > /dev/null
    cmake --build --preset "$preset"
    suites+=("$preset=$PWD/build/$preset/bin")
  fi
done

# The unit tests, the host scenarios and the fuzzers under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run.
cmake --preset sanitize > /dev/null
cmake --build --preset sanitize
ctest --preset sanitize

cmake --preset host -DKIT_SUITES="$(IFS=';'; echo "${suites[*]}")" > /dev/null
cmake --build --preset host
ctest --preset host
