#!/usr/bin/env bash
# Installs the dependencies, builds everything in Release and runs the furthest path the
# engine walks on its own: a demo project made of four recordings is saved as a ".quorl"
# package, opened again and bounced offline into "quorl-demo/Quorl Demo.wav" in the caller's
# folder; then a short song (keys and a clip track) is exported through the C interface as WAV
# and, when the MP3 encoder is installed, MP3 with song metadata into the user's music folder;
# then every benchmark program runs, each to its end or its time limit, past any that fails,
# and one table closes the run: each figure with its baseline, ratio, target and whether it was
# met, then the programs that failed with the first line of their failure.
#   scripts/bench.sh                 everything
#   scripts/bench.sh --no-bench      no benchmark
#   scripts/bench.sh PATTERN...      only the benchmark programs whose names match one of the
#                                    extended regular expressions (e.g. 'output|bounce')
# QUORL_BENCH_TIMEOUT is one program's limit in seconds (default 1800). Each program's output
# and its figures as JSON are kept in build/release/bench-results.
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."
# The compiler cache keys paths relative to the clone, so a fresh clone in another
# folder hits what an earlier one built.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
bash scripts/install-deps.sh
cmake --preset release -DQUORL_BUILD_BENCH=ON
cmake --build --preset release
build/release/tools/quorl_demo_bounce "$caller/quorl-demo"
build/release/tools/quorl_export_demo
[[ "${1:-}" == "--no-bench" ]] && exit 0

# The interface benchmarks draw offscreen where there is no display.
[[ -n "${DISPLAY:-}" ]] || export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
results="$PWD/build/release/bench-results"
rm -rf "$results"
mkdir -p "$results"
pattern=$(IFS='|'; echo "${*:-.}")
mapfile -t programs < <(find build/release/bench -type f -executable -name 'quorl_bench_*' | sort |
  while read -r path; do [[ "$(basename "$path")" =~ $pattern ]] && echo "$path"; done)
# A Google Benchmark program takes that library's flags and writes its runs as JSON; any other
# reads only a count or seed of its own (from an all-digits argument), so it is given nothing and
# its figures are the lines it prints.
# (grep reads all of nm's output: with -q it would stop at the first match and, under pipefail,
# nm's broken pipe would fail the test.)
google_benchmark() { nm -D --undefined-only "$1" 2>/dev/null | grep 'benchmark10Initialize' >/dev/null; }
# The programs that measure the window system itself need an X server with a window manager:
# each gets a private one, as the x11 tests do.
x_programs='^quorl_bench_window_list$'
# The bridge benchmark drives the bridge through the real protocol client, the SDK the tests
# pin, installed with npm into the folder the benchmark reads it from. When that fails (no
# registry), the benchmark says so.
if printf '%s\n' "${programs[@]}" | grep -q '/quorl_bench_bridge$'; then
  bash tests/mcp/install_sdk.sh tests/mcp build/release/tests/mcp/node || true
fi
for bench in "${programs[@]}"; do
  name=$(basename "$bench")
  echo "== $name"
  command=("$bench")
  if google_benchmark "$bench"; then
    command+=(--benchmark_out="$results/$name.json" --benchmark_out_format=json)
  fi
  if [[ "$name" =~ $x_programs ]]; then
    command=(xvfb-run -a -s "-screen 0 2560x1440x24" tests/xvfb-window-manager.sh "${command[@]}")
  fi
  set +e
  timeout -k 10 "${QUORL_BENCH_TIMEOUT:-1800}" "${command[@]}" 2>&1 | tee "$results/$name.out"
  echo "${PIPESTATUS[0]}" > "$results/$name.status"
  set -e
done
python3 scripts/bench-table.py "$results"
