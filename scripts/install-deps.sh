#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (run as root); with --render,
# only what building the library, the plug-in, quorbell-render and quorbell-audition
# needs (scripts/demo.sh).
#   bash scripts/install-deps.sh [--render]
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libsndfile1-dev lv2-dev)
if [ "${1:-}" != --render ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev llvm-14 clang-format-14
    libfluidsynth-dev fluid-soundfont-gm jackd2 libjack-jackd2-dev libasound2-dev alsa-utils
    liblilv-dev lilv-utils sordi)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
