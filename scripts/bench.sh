#!/usr/bin/env bash
# Builds the benchmarks (build-bench/, Release) and runs each with repetitions,
# printing the medians. Extra arguments go to every benchmark program.
#   bash scripts/bench.sh [--benchmark_repetitions=N ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORBELL_BENCHMARKS=ON -DQUORBELL_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)"
echo "machine: $(lscpu | sed -n "s/^Model name: *//p" | head -n 1), $(lscpu | sed -n "s/^CPU(s): *//p" | head -n 1) cores"
for program in build-bench/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@" 2>/dev/null | grep '_median'
done
if [ -x build-bench/tools/synth/quorbell-synth ] && command -v jackd >/dev/null; then
  echo "== synth_idle_cpu"
  bash bench/synth_idle_cpu.sh build-bench/tools/synth/quorbell-synth
fi
