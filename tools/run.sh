#!/usr/bin/env bash
# Sets up the machine, builds Zephtal and starts it. Until the window program lands, this shows
# the Tamzu converter at work on a Japanese line, as the program will use it.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build

line='こんにちは、Zephtal です。日本語の IRC へようこそ。'
sjis=$(printf '%s\r\n' "$line" | iconv -f UTF-8 -t CP932 | base64 -w0)
echo "Shift_JIS line, detected as: $(echo "$sjis" | base64 -d | build/bin/tamzu-convert --detect)"
echo "Sent as JIS (ISO-2022-JP):   $(echo "$sjis" | base64 -d | build/bin/tamzu-convert --to jis | cat -v)"
echo -n "Received back as Shift_JIS: "
echo "$sjis" | base64 -d | build/bin/tamzu-convert --to jis | build/bin/tamzu-convert --to sjis \
  | iconv -f CP932 -t UTF-8
