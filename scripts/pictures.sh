#!/usr/bin/env bash
# Makes every picture the README shows, on the demo song "Vigil", under a virtual X screen:
#   studio.png  the studio window with the mixer in the dock, the inspector and the library
#   mixer.png   the mixer as the dock shows it
#   mavil.png   the editor of the synthesiser Mavil 2
# Each comes from a snapshot launch of the release build (QUORL_MAC names another program),
# in a home of its own, so the user's preferences, library folders and plug-ins play no part.
#   bash scripts/pictures.sh FOLDER
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: bash scripts/pictures.sh FOLDER" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
studio="${QUORL_MAC:-$root/build/release/studio/QuorlMac}"
if [[ ! -x "$studio" ]]; then
  echo "pictures: no studio program at $studio (build it: cmake --preset release && cmake --build --preset release --target QuorlMac)" >&2
  exit 1
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "pictures: xvfb-run is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
mkdir -p "$1"
folder="$(cd "$1" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
  XDG_CACHE_HOME="$scratch/home/.cache" XDG_STATE_HOME="$scratch/home/.local/state" XDG_RUNTIME_DIR="$scratch/run" \
  TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The virtual screen is an X server, whatever platform the caller's session uses.
export QT_QPA_PLATFORM=xcb
# No opening animation in the pictures.
mkdir -p "$XDG_CONFIG_HOME/Quorl"
printf '[General]\npref.openingAnimation=false\n' >"$XDG_CONFIG_HOME/Quorl/Quorl.conf"

# One snapshot launch on a screen larger than the 1440 × 900 window, so nothing is cut off.
# QUORL_PICTURES_SERVER is the first X display number to try. What the studio and its plug-ins
# print is shown only when a launch fails.
snapshot() {
  if ! xvfb-run -a ${QUORL_PICTURES_SERVER:+-n "$QUORL_PICTURES_SERVER"} -s "-screen 0 1920x1200x24" \
    "$studio" --demo-song Vigil "$@" >"$scratch/log" 2>&1; then
    cat "$scratch/log" >&2
    echo "pictures: the studio failed: $*" >&2
    exit 1
  fi
}
snapshot --dock mixer --select Organ --fit --snapshot "$scratch/studio.png"
snapshot --select Organ --plugin stock:instrument:mavil --snapshot "$scratch/mavil.png"
for made in studio.png studio-mixer.png mavil-plugin.png; do
  if [[ ! -s "$scratch/$made" ]]; then
    echo "pictures: the studio wrote no $made" >&2
    exit 1
  fi
done
mv "$scratch/studio.png" "$folder/studio.png"
mv "$scratch/studio-mixer.png" "$folder/mixer.png"
mv "$scratch/mavil-plugin.png" "$folder/mavil.png"
echo "$folder/studio.png"
echo "$folder/mixer.png"
echo "$folder/mavil.png"
