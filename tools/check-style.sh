#!/usr/bin/env bash
# Formatting and the short clang-tidy list over the project's own sources. Needs a configured
# build folder (for compile_commands.json): tools/check-style.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

sources=$(git ls-files 'app/*.cpp' 'convert/*.cpp' 'irc/*.cpp' 'logs/*.cpp' 'platform/*.cpp' \
  'session/*.cpp' 'settings/*.cpp' 'views/*.cpp')
# run-clang-tidy exits non-zero when any file has a finding (WarningsAsErrors in .clang-tidy).
run-clang-tidy -quiet -p "$build" -j "$(nproc)" $sources
