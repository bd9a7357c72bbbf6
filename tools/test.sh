#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test with ctest.
# Extra arguments go to CMake (CI adds -DZEPHTAL_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja "$@"
cmake --build build
ctest --test-dir build --output-on-failure
