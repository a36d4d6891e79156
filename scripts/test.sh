#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test; then builds the threaded tests with
# ThreadSanitizer and runs those.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test
cmake --build --preset test
ctest --preset test

# ThreadSanitizer: only the test programs that hold threaded tests are built, so this
# stays cheap: the project service's threads, the realtime handoffs, the render threads,
# the output engine's device switching and the parallel predecoding of media.
tsan_targets=(
  quorl_application_tests
  quorl_realtime_tests
  quorl_audio_tests
  quorl_adapters_tests
  quorl_timeline_tests
  quorl_platform_tests
  quorl_stretch_tests
  quorl_pitch_tests
  quorl_stock_tests
)
# One pattern a line, joined into one expression for ctest.
tsan_patterns=(
  'ProjectServiceThreads'
  'PlanExchange\.Concurrent'
  'TempoOfDrums\.'
  '^SpscQueue\.'
  '^Handoff\.'
  '^AudioGraphExchange\.'
  '^BridgeThreads\.'
  '^RenderWorkers\.'
  '^OutputEngineDevice\.'
  '^NullDeviceSmoke\.'
  '^PredecodeThreads\.'
  '^AnalysisCacheThreads\.'
  '^VisualFeedThreads\.'
)
tsan_tests=$(IFS='|'; echo "${tsan_patterns[*]}")
cmake --preset tsan
cmake --build --preset tsan --target "${tsan_targets[@]}"
ctest --preset tsan -R "$tsan_tests"
