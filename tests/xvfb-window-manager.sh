#!/usr/bin/env bash
# Runs a test program under a window manager on the X server of DISPLAY (the one xvfb-run
# started), for cases that need stacking and activation the way a desktop does them: a window
# raised over another program's, _NET_ACTIVE_WINDOW read back.
#   xvfb-run -a tests/xvfb-window-manager.sh PROGRAM [ARGUMENTS...]
# Starts openbox, waits until it has taken the screen (it sets _NET_SUPPORTING_WM_CHECK on the
# root window once it manages it), runs the program with QUORL_TEST_WINDOW_MANAGER=openbox in
# its environment, then ends the window manager. Gives the program's exit status; 1 when the
# window manager is missing or never takes the screen.
set -uo pipefail

if (($# == 0)); then
  echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
  exit 64
fi
if [[ -z "${DISPLAY:-}" ]]; then
  echo "$0: no X server (DISPLAY is not set); run it inside xvfb-run" >&2
  exit 1
fi
for tool in openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

# A configuration folder of its own: nothing of the user's, and nothing left behind.
wm_home=$(mktemp -d)
HOME="$wm_home" XDG_CONFIG_HOME="$wm_home" XDG_CACHE_HOME="$wm_home" openbox --sm-disable >"$wm_home/openbox.log" 2>&1 &
wm=$!

spy=
finish() {
  [[ -n "$spy" ]] && kill "$spy" 2>/dev/null
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  rm -rf "$wm_home"
}
trap finish EXIT
# A test run cut short (ctest's timeout) still ends the window manager.
trap 'exit 143' TERM
trap 'exit 130' INT

# xprop -spy prints the root window's properties as they are now and again each one that
# changes, so the wait needs no sleep and cannot miss a value set before it began. It watches
# every property: one named before the window manager made its atom would never be reported.
# Line-buffered, since a pipe would hold its lines back; bounded by its own timeout.
exec 3< <(exec timeout 30 stdbuf -oL xprop -root -spy 2>/dev/null)
spy=$!
owned=0
while IFS= read -r line <&3; do
  if [[ "$line" == "_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x"* ]]; then
    owned=1
    break
  fi
done
kill "$spy" 2>/dev/null
exec 3<&-
spy=

if ((owned == 0)) || ! kill -0 "$wm" 2>/dev/null; then
  echo "$0: the window manager did not take the screen" >&2
  cat "$wm_home/openbox.log" >&2
  exit 1
fi

QUORL_TEST_WINDOW_MANAGER=openbox "$@"
status=$?
exit "$status"
