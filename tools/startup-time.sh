#!/usr/bin/env bash
# Start-up time of Zephtal against HexChat, from exec to the first top-level window mapped, on a
# private Xvfb. The programs start in turn, RUNS times each after one unmeasured start each (to
# fill the page cache), and the medians are printed. With several build folders, each build's
# Zephtal takes its turn too, which is how a change is best compared: the times of separate
# invocations drift by more than most changes. Nothing connects anywhere: Zephtal's settings hold
# one server not marked to connect at start, HexChat runs with -a. HexChat's first window is its
# network list, as at every start with its defaults (HEXCHAT_MAIN=1 skips the list, so that its
# main window is the one timed). Run as root, the programs run as "nobody": HexChat started by
# root shows only a warning.
#
#   tools/startup-time.sh [RUNS [BUILD_DIR...]]      (defaults: 7, build)
#
# Extra arguments for Zephtal go in ZEPHTAL_ARGS; QT_LOGGING_RULES="zephtal.startup=true" makes
# it log its start-up phases, into the folder kept with KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
builds=("${@:2}")
[ ${#builds[@]} -gt 0 ] || builds=(build)
programs=()
for build in "${builds[@]}"; do
  [ -x "$build/bin/zephtal" ] || {
    echo "no $build/bin/zephtal: cmake --build $build --target zephtal tamzu" >&2
    exit 1
  }
  programs+=("$(realpath "$build/bin/zephtal")")
done

# The measuring tools only: not the project's dependencies.
missing=()
command -v hexchat >/dev/null || missing+=(hexchat)
command -v Xvfb >/dev/null || missing+=(xvfb)
/usr/bin/python3 -c 'import Xlib' 2>/dev/null || missing+=(python3-xlib)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y "${missing[@]}" >&2
fi

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.05
done

# A home for each program, kept across its runs as a user's would be.
homes=(hexchat)
for i in "${!programs[@]}"; do homes+=("zephtal$i"); done
for who in "${homes[@]}"; do
  mkdir -p "$work/$who/home/.config" "$work/$who/home/Documents" "$work/$who/runtime"
  chmod 700 "$work/$who/runtime"
done
mkdir -p "$work/hexchat/home/.config/hexchat"
if [ "${HEXCHAT_MAIN:-0}" = 1 ]; then
  echo 'gui_slist_skip = 1' >"$work/hexchat/home/.config/hexchat/hexchat.conf"
fi
for i in "${!programs[@]}"; do
  mkdir -p "$work/zephtal$i/home/.config/Marulend"
  cat >"$work/zephtal$i/home/.config/Marulend/Chat.conf" <<'EOF'
[Settings]
NumericalCount=2
Numerical0=Server_Port1
Server_Port1=6667
Numerical1=Server_ConnectAtStart1
Server_ConnectAtStart1=0
StringCount=4
String0=Server_SetName1
Server_SetName1=local
String1=Server_Host1
Server_Host1=127.0.0.1
String2=Server_NickName1
Server_NickName1=zephtal
String3=Server_UserName1
Server_UserName1=zephtal
EOF
done

run_as=
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  for who in "${homes[@]}"; do chown -R nobody:nogroup "$work/$who"; done
  run_as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi

DISPLAY=":$display" RUN_AS="$run_as" /usr/bin/python3 - "$runs" "$work" "${programs[@]}" <<'EOF'
import os, select, signal, statistics, subprocess, sys, time
from Xlib import X, display

runs, work, zephtals = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
run_as = os.environ["RUN_AS"].split()
extra = os.environ.get("ZEPHTAL_ARGS", "").split()
# Label, home folder, command.
programs = []
for i, zephtal in enumerate(zephtals):
    label = "zephtal" if len(zephtals) == 1 else f"zephtal {zephtal}"
    programs.append((label, f"zephtal{i}", [zephtal, *extra]))
programs.append(("hexchat", "hexchat",
                 ["hexchat", "-a", "-d", os.path.join(work, "hexchat", "home", ".config", "hexchat")]))

d = display.Display()
root = d.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
d.sync()


def start(home_name, command, n):
    """Seconds from exec to the first top-level window mapped, and that window's name and size."""
    home = os.path.join(work, home_name, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=os.path.join(work, home_name, "runtime"))
    for name in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "RUN_AS"):
        env.pop(name, None)
    while d.pending_events():
        d.next_event()
    with open(os.path.join(work, f"{home_name}-{n}.log"), "w") as log:
        begun = time.monotonic()
        proc = subprocess.Popen([*run_as, *command], env=env, cwd=home, stdout=log, stderr=log)
        window = None
        while window is None:
            if proc.poll() is not None:
                sys.exit(f"{command[0]} ended with status {proc.returncode} before showing a window")
            if not d.pending_events():
                select.select([d.fileno()], [], [], 0.05)
                continue
            event = d.next_event()
            if event.type == X.MapNotify and not event.override:
                mapped = time.monotonic() - begun
                window = event.window
        geometry = window.get_geometry()
        what = f"{window.get_wm_name() or ''!r} {geometry.width}x{geometry.height}"
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return mapped, what


times = {label: [] for label, _, _ in programs}
windows = {}
for label, home_name, command in programs:
    start(home_name, command, 0)
for n in range(1, runs + 1):
    for label, home_name, command in programs:
        mapped, windows[label] = start(home_name, command, n)
        times[label].append(mapped)
for label, values in times.items():
    each = " ".join(f"{v:.3f}" for v in values)
    print(f"{label}: median {statistics.median(values):.3f} s  ({each})  window {windows[label]}")
EOF
