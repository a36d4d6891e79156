#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release and runs the furthest path the
# engine walks on its own: a demo project made of four recordings is saved as a ".quorl"
# package, opened again and bounced offline into "quorl-demo/Quorl Demo.wav" in the caller's
# folder; then a short song (keys and a clip track) is exported through the C interface as WAV
# and, when the MP3 encoder is installed, MP3 with song metadata into the user's music folder;
# then every benchmark program runs (`--no-bench` skips them).
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."
# The compiler cache keys paths relative to the clone, so a fresh clone in another
# folder hits what an earlier one built.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
build/release/tools/quorl_demo_bounce "$caller/quorl-demo"
build/release/tools/quorl_export_demo
if [[ "${1:-}" != "--no-bench" ]]; then
  for bench in $(find build/release/bench -maxdepth 1 -type f -executable -name 'quorl_bench_*' | sort); do
    echo "== $bench"
    "$bench"
  done
fi
