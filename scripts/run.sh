#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release and runs the furthest path the
# engine walks today: a demo project made of four recordings is saved as a ".quorl" package,
# opened again and bounced offline into "quorl-demo/Quorl Demo.wav" in the caller's folder.
# `--bench` runs every benchmark program afterwards.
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
if [[ "${1:-}" == "--bench" ]]; then
  for bench in $(find build/release/bench -maxdepth 1 -type f -executable -name 'quorl_bench_*' | sort); do
    echo "== $bench"
    "$bench"
  done
fi
