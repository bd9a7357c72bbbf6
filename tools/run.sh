#!/usr/bin/env bash
# Sets up the machine, builds Zephtal and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Zephtal under Xvfb (nothing will be visible)." >&2
  exec xvfb-run -a build/bin/zephtal "$@"
fi
exec build/bin/zephtal "$@"
