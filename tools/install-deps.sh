#!/usr/bin/env bash
# Installs the Debian 12 packages Zephtal needs to build, run, test and package. Safe to run again:
# apt-get runs (as root, through sudo when needed) only when something is missing.
set -euo pipefail

# ircd-hybrid conflicts with ngircd: the tests run it unpacked from its Debian package. It loads its
# modules from this folder whatever its configuration says.
hybrid_root=/usr/local/lib/zephtal-test/ircd-hybrid
hybrid_modules=/usr/lib/ircd-hybrid/modules

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format clang-tidy pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-translations-l10n
  libssl-dev libfontconfig-dev fontconfig openssl dbus-daemon qtkeychain-qt6-dev gnome-keyring libsecret-tools
  ngircd libltdl7 util-linux mount znc inspircd atheme-services xvfb xauth fonts-noto-cjk nkf
  dpkg-dev file desktop-file-utils appstream groff-base lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
hybrid_missing=false
[ -x "$hybrid_root/usr/sbin/ircd-hybrid" ] && [ -d "$hybrid_modules/autoload" ] || hybrid_missing=true
[ ${#missing[@]} -eq 0 ] && [ "$hybrid_missing" = false ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$hybrid_missing" = true ]; then
  echo "Unpacking ircd-hybrid into $hybrid_root"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if ! (cd "$work" && apt-get download -q ircd-hybrid); then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    (cd "$work" && apt-get download -q ircd-hybrid)
  fi
  dpkg-deb -x "$work"/ircd-hybrid_*.deb "$work/root"
  "${as_root[@]}" rm -rf "$hybrid_root"
  "${as_root[@]}" mkdir -p "$hybrid_root" "$hybrid_modules"
  "${as_root[@]}" cp -a "$work/root/." "$hybrid_root/"
  "${as_root[@]}" cp -a "$work/root/usr/lib/ircd-hybrid/modules/." "$hybrid_modules/"
fi
