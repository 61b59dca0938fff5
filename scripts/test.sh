#!/usr/bin/env bash
# Installs what the tests need, builds the kit and runs every test suite.
# The last lines are CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ libgtest-dev python3)
if [ "$(id -u)" = 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" > /dev/null
fi

cmake --preset host > /dev/null
cmake --build --preset host
ctest --preset host
