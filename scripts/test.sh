#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) with every benchmark program and runs every test; then builds the threaded tests with
# ThreadSanitizer and runs those. Prints the time of each stage at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# The compiler cache keys paths relative to the clone, so a fresh clone in another
# folder hits what an earlier one built.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# The Qt test library puts each test program's source and build folders in macros that only
# QFINDTESTDATA reads, which no test here uses: kept out of the cache key, they no longer tie
# the test programs' cache entries to the folder of the clone.
export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"

stage_names=()
stage_seconds=()
stage() {
  local name=$1
  shift
  local began=$SECONDS
  "$@"
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - began)))
}
report_stages() {
  local status=$?
  echo "== stage times"
  for i in "${!stage_names[@]}"; do
    printf '%-18s %4d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
  done
  printf '%-18s %4d s\n' total "$SECONDS"
  return $status
}
trap report_stages EXIT

# The sanitizer build tree takes about 4 GB and the ThreadSanitizer one about 1.5 GB more.
echo "== free disk space here: $(df -h --output=avail . | tail -1 | tr -d ' ')"
stage dependencies bash scripts/install-deps.sh
stage configure cmake --preset test
stage build cmake --build --preset test
# Every benchmark program compiled and linked, not run, so one that stops building fails here.
stage "benchmarks build" cmake --build --preset test --target quorl_benchmarks
stage tests ctest --preset test -LE x11
# The cases that need a real X server and a window manager, on one of their own.
stage "x11 tests" bash scripts/x11-tests.sh

# ThreadSanitizer: only the test programs that hold threaded tests are built, so this
# stays cheap: the shared lists, the project service's threads, the realtime handoffs, the
# render threads, the output engine's device switching and the parallel predecoding of media.
tsan_targets=(
  quorl_foundation_tests
  quorl_application_tests
  quorl_realtime_tests
  quorl_audio_tests
  quorl_adapters_tests
  quorl_timeline_tests
  quorl_platform_tests
  quorl_engine_tests
  quorl_media_tests
  quorl_stretch_tests
  quorl_pitch_tests
  quorl_stock_tests
  quorl_vst3_tests
  quorl_clap_tests
  quorl_instrument_bank_tests
  quorl_interface_tests
  quorl_remote_tests
  quorl_pluginhost_tests
  quorl_studio_engine_tests
  quorl_recording_tests
  quorl_editing_calls_tests
  quorl_remote_calls_tests
  quorl_studio_session_tests
  quorl_studio_plugin_control_tests
  quorl_studio_engine_plugin_tests
  quorl_studio_plugin_host_once_tests
  quorl_studio_plugins_tests
  quorl_studio_documents_tests
  quorl_studio_clip_audio_tests
  quorl_studio_recovery_tests
  quorl_studio_export_tests
  quorl_studio_midi_input_tests
  quorl_tags_tests
  quorl_remotelink_tests
)
# One pattern a line of tests/threaded-tests.txt, joined into one expression for ctest.
mapfile -t tsan_patterns < <(grep -v '^#' tests/threaded-tests.txt | grep .)
tsan_tests=$(IFS='|'; echo "${tsan_patterns[*]}")
sanitizer_tests() {
  cmake --preset tsan
  cmake --build --preset tsan --target "${tsan_targets[@]}"
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}" ctest --preset tsan -R "$tsan_tests"
}
stage "sanitizer tests" sanitizer_tests

# The fuzz targets, built with clang (the only build here that uses it, so the code keeps
# building with both compilers), each run for 30 s from an empty corpus; a finding fails the
# stage with the input that found it. Only the engine and the targets are compiled.
fuzz_targets() {
  cmake --preset fuzz
  cmake --build --preset fuzz --target quorl_fuzz_targets
  local target corpus
  for target in quorl_fuzz_project_text quorl_fuzz_ledger quorl_fuzz_host_messages; do
    corpus=$(mktemp -d)
    "build/fuzz/tests/fuzz/$target" -max_total_time=30 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/$target-" "$corpus"
    rm -rf "$corpus"
  done
}
stage "fuzz targets" fuzz_targets
