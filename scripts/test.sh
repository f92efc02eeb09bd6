#!/usr/bin/env bash
# Builds Quorbell and runs its whole test suite: plainly, the Windows DLL checks under
# Wine, again under AddressSanitizer with UndefinedBehaviorSanitizer, the two-thread
# tests of the VST and LV2 plug-ins under ThreadSanitizer, and each fuzz target for a
# short while. With --quick, only the build and the plain suite.
#   bash scripts/test.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case ${1:-} in
--quick) quick=1 ;;
"") ;;
*) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
bash scripts/check-format.sh || echo "test.sh: formatting drift reported above"
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
if [ "$quick" = 1 ]; then
  exit 0
fi
bash scripts/test-windows.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORBELL_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"

# Only what the thread test needs; it stops at the first report.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORBELL_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target thread_tests quorbell_lv2_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  build-tsan/robustness/thread_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  build-tsan/lv2/tests/quorbell_lv2_tests --gtest_filter='Lv2Threads.*'

bash scripts/fuzz.sh 20
