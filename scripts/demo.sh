#!/usr/bin/env bash
# Builds Quorbell and renders the built-in demo song (or the MIDI file given) to a WAV file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target quorbell-render
build/tools/render/quorbell-render "$@" -o "${QUORBELL_DEMO_OUTPUT:-quorbell-demo.wav}"
