#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release and runs it. Until the studio
# program exists, running means running every benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
# The compiler cache keys paths relative to the clone, so a fresh clone in another
# folder hits what an earlier one built.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
for bench in $(find build/release/bench -maxdepth 1 -type f -executable -name 'quorl_bench_*' | sort); do
  echo "== $bench"
  "$bench"
done
