#!/usr/bin/env bash
# Runs the tests labelled x11 (window stacking, activation and full screen with real plug-in
# editors) on a private X server under a window manager, as CI does after the headless tests:
# Xvfb on one 2560 x 1440 screen through xvfb-run, openbox through tests/xvfb-window-manager.sh
# (started, waited for and ended there), then `ctest -L x11` on the test build. Without a
# display those tests skip themselves, so the headless stage may run them too.
#   bash scripts/x11-tests.sh [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in xvfb-run openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

# One at a time: the cases share the screen and its stacking order.
exec xvfb-run -a -s "-screen 0 2560x1440x24" tests/xvfb-window-manager.sh \
  ctest --preset test -L x11 --parallel 1 "$@"
