#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release and starts the studio, QuorlMac.
# On a desktop its window opens. Without a display the studio runs under a virtual X server
# with its own snapshot flag: it writes a picture of the studio window (and of three of its
# parts) as "quorl-studio.png" in the caller's folder, prints the path and ends.
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target QuorlMac
studio="$PWD/build/release/studio/QuorlMac"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$studio" "$@"
fi
shot="$caller/quorl-studio.png"
rm -f "$shot"
# A screen larger than the 1440 × 900 window, so nothing of it is cut off.
if ! xvfb-run -a -s "-screen 0 1920x1200x24" "$studio" --snapshot "$shot"; then
  echo "run: the studio did not finish its snapshot" >&2
  exit 1
fi
if [[ ! -f "$shot" ]]; then
  echo "run: the studio wrote no snapshot at $shot" >&2
  exit 1
fi
echo "$shot"
