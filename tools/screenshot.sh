#!/usr/bin/env bash
# Builds the program and takes the README's screenshot of the main window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target zephtal-screenshot
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" build/bin/zephtal-screenshot docs/screenshot.png
echo "docs/screenshot.png"
