#!/usr/bin/env bash
# Runs the tests labelled x11 (window stacking, activation and full screen with real plug-in
# editors) on a private X server under a window manager, as CI does after the headless tests:
# Xvfb on one 2560 x 1440 screen through xvfb-run, openbox started here and ended by its
# process id, then `ctest -L x11` on the test build. Without a display those tests skip
# themselves, so the headless stage may run them too.
#   bash scripts/x11-tests.sh [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${QUORL_X11_SERVER:-}" ]]; then
  for tool in xvfb-run openbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$0: $tool is not installed (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
  # Once more inside the server xvfb-run starts (a free display number of its own).
  QUORL_X11_SERVER=1 exec xvfb-run -a -s "-screen 0 2560x1440x24" bash "$0" "$@"
fi

# The window manager in a configuration folder of its own: nothing of the user's is read and
# nothing is left behind.
wm_home=$(mktemp -d)
HOME="$wm_home" XDG_CONFIG_HOME="$wm_home" XDG_CACHE_HOME="$wm_home" openbox --sm-disable >"$wm_home/openbox.log" 2>&1 &
wm=$!
finish() {
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  rm -rf "$wm_home"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The window manager has taken the screen once it sets _NET_SUPPORTING_WM_CHECK on the root
# window; xprop -spy reports the root's properties now and at each change, so the wait needs no
# sleep and cannot miss it. Bounded by its own timeout.
exec 3< <(exec timeout 30 stdbuf -oL xprop -root -spy 2>/dev/null)
spy=$!
owned=0
while IFS= read -r line <&3; do
  if [[ "$line" == "_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x"* ]]; then
    owned=1
    break
  fi
done
kill "$spy" 2>/dev/null || true
exec 3<&-
if ((owned == 0)) || ! kill -0 "$wm" 2>/dev/null; then
  echo "$0: the window manager did not take the screen" >&2
  cat "$wm_home/openbox.log" >&2
  exit 1
fi

# One at a time: the cases share the screen and its stacking order.
ctest --preset test -L x11 --parallel 1 "$@"
