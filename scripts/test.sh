#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test
cmake --build --preset test
ctest --preset test
# The project service's threaded tests once more under ThreadSanitizer (only that
# target is built, so this stays cheap).
cmake --preset tsan
cmake --build --preset tsan --target quorl_application_tests
ctest --preset tsan -R 'ProjectServiceThreads'
