#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it: lintian, its metadata files, its changelog,
# its dependencies, and the program started from the package's files (extracted into a temporary
# root, not installed) on the offscreen platform, ended by SIGTERM as a desktop session does. Needs
# no display and no root.
#   tools/test-package.sh [build-folder]   (default: build, as tools/test.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

./tools/install-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja
fi
# Only what the package holds; after tools/test.sh this builds nothing.
cmake --build "$build" --target zephtal tamzu zephtal_tls tamzu-convert
rm -f "$build"/zephtal_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/zephtal_*.deb)
echo "package: $deb"

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "test-package: $*" >&2
  exit 1
}

# The control fields: dependencies worked out by dpkg-shlibdeps, naming the Qt 6 libraries.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "the package has no Depends"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libssl3 libc6; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends does not name $lib"
done
grep -q 'fonts-noto-cjk' <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "fonts-noto-cjk is not recommended"
[ "$(dpkg-deb -f "$deb" Package)" = zephtal ] || fail "the package is not called zephtal"
version=$(dpkg-deb -f "$deb" Version)

# Debian's own package checks: any error or warning fails, and so does an override that no longer
# silences anything (lintian tells that only as information).
report=$(lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb") ||
  { printf '%s\n' "$report"; fail "lintian found errors or warnings"; }
[ -z "$report" ] || printf '%s\n' "$report"
! grep -q ' unused-override ' <<<"$report" || fail "the package overrides what lintian no longer finds"

root="$work/root"
dpkg -x "$deb" "$root"
# The converter and TLS modules in the program's own folder, outside the linker's path.
modules="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/zephtal"
for file in usr/bin/zephtal usr/bin/tamzu-convert "$modules/libtamzu.so" "$modules/libzephtal-tls.so" \
  usr/share/applications/zephtal.desktop usr/share/icons/hicolor/scalable/apps/zephtal.svg \
  usr/share/man/man1/zephtal.1.gz usr/share/doc/zephtal/copyright usr/share/doc/zephtal/changelog.gz; do
  [ -f "$root/$file" ] || fail "$file is not in the package"
done
# Every lintian override says why, in a comment just above it.
overrides="$root/usr/share/lintian/overrides/zephtal"
if [ -f "$overrides" ]; then
  awk '/^[^#[:space:]]/ && previous !~ /^#/ { print FILENAME ":" NR ": no reason above: " $0; bad = 1 }
       { previous = $0 } END { exit bad }' "$overrides" || fail "an override without its reason"
  echo "lintian overrides:"
  grep -v '^#' "$overrides"
fi

# The changelog, made from NEWS: one entry per release there, newest first and the package's
# version, each of them as dpkg reads it with nothing to warn about.
changelog="$work/changelog"
gzip -dc "$root/usr/share/doc/zephtal/changelog.gz" >"$changelog"
complaints=$(dpkg-parsechangelog -l "$changelog" --all 2>&1 >/dev/null) ||
  fail "dpkg-parsechangelog refuses the changelog: $complaints"
[ -z "$complaints" ] || fail "dpkg-parsechangelog: $complaints"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
[ "$(dpkg-parsechangelog -l "$changelog" --format rfc822 --all | sed -n 's/^Version: //p')" = \
  "$(sed -n 's/^Zephtal \([0-9.]*\) (.*)$/\1/p' NEWS)" ] ||
  fail "the changelog's entries are not the releases in NEWS"

# The licence, said alike in the machine-readable copyright file and the metainfo.
copyright="$root/usr/share/doc/zephtal/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in Debian's machine-readable format"
grep -q '^License: MIT$' "$copyright" || fail "the copyright file does not give the MIT licence"
cmp -s <(sed -n '/^Permission is hereby granted/,$p' LICENSE) \
  <(sed -n '/^License: MIT$/,$p' "$copyright" | sed -n '/^ Permission is hereby granted/,$p' | sed 's/^ //; s/^\.$//') ||
  fail "the copyright file's licence text differs from LICENSE"

# The desktop entry and the AppStream metainfo as the package installs them.
for desktop in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$desktop"
done
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no metainfo file in usr/share/metainfo"
for file in "${metainfo[@]}"; do
  appstreamcli validate --no-net "$file"
  grep -q '<project_license>MIT</project_license>' "$file" || fail "$file does not name the MIT licence"
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$file")
  [ -f "$root/usr/share/applications/$launchable" ] || fail "$file launches $launchable, not in the package"
done
# The installed tree as a whole: the metainfo's desktop entry and icon where it expects them.
appstreamcli validate-tree --no-net "$root"
grep -q "<release version=\"$version\"" "${metainfo[@]}" || fail "no metainfo release $version"

# Manual pages: compressed as Debian keeps them, and clean for groff.
while IFS= read -r -d '' page; do
  gzip -t "$page"
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done < <(find "$root/usr/share/man" -type f -print0)
if find "$root/usr/share/man" -type f ! -name '*.gz' | grep -q .; then
  fail "uncompressed manual pages in the package"
fi

# The programs from the extracted root, with nothing of the build tree in reach: the converter
# module is found as the package places it, in its folder under ../lib/ from the program.
unset LD_LIBRARY_PATH DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
[ "$(printf 'テスト\n' | "$root/usr/bin/tamzu-convert" --from utf8 --to euc |
  "$root/usr/bin/tamzu-convert" --to utf8)" = 'テスト' ] || fail "tamzu-convert does not round-trip"
answer=$("$root/usr/bin/zephtal" --version)
grep -q "^Zephtal Version $version " <<<"$answer" || fail "--version says: $answer"

home="$work/home"
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
log="$work/zephtal.log"
(
  cd "$home"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/runtime"
  export QT_QPA_PLATFORM=offscreen
  exec "$root/usr/bin/zephtal"
) >"$log" 2>&1 &
pid=$!

# The program answers SIGTERM once its handler is in (SigCgt, bit 15), from the event loop, which
# runs only after the window is shown; the converter module is loaded before that.
catches_term() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "the program ended by itself"; }
  catches_term && grep -q '/libtamzu\.so$' "/proc/$pid/maps" && break
  sleep 0.1
done
catches_term || { cat "$log" >&2; fail "the program did not come up within a minute"; }
loaded=$(awk '/\/libtamzu\.so$/ {print $6; exit}' "/proc/$pid/maps")
[ "$loaded" = "$root/$modules/libtamzu.so" ] || fail "the program loaded $loaded"
echo "converter module loaded from the package: $loaded"
# OpenSSL waits in the TLS module for the first TLS connect.
! grep -qE '/lib(ssl|crypto)\.so' "/proc/$pid/maps" || fail "OpenSSL was loaded at start"

kill -TERM "$pid"
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && { cat "$log" >&2; fail "the program did not end within a minute of SIGTERM"; }
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { cat "$log" >&2; fail "the program ended with status $status"; }

settings="$home/.config/Marulend/Chat.conf"
[ -f "$settings" ] || fail "no settings written"
grep -q '^FrameRight=' "$settings" || fail "the window's place was not saved"
grep -qx "LogPath=$home/Documents" "$settings" || fail "the log folder was not filled in"
[ "$(stat -c %a "$settings")" = 600 ] || fail "the settings file is readable by others"
echo "test-package: all checks passed"
