#!/usr/bin/env bash
# Builds Quorbell (build/; the tests only where their frameworks are installed) and
# renders the built-in demo song, or the MIDI file given, with quorbell-render. Paths are
# taken from the folder it is run in and the options are the renderer's; without -o the
# output is quorbell-demo.wav there.
# `cmake --install build` installs what it built.
#   bash path/to/scripts/demo.sh [song.mid] [quorbell-render options]
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$repo/scripts/install-deps.sh" --render
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j "$(nproc)"

arguments=("$@")
output=""
for ((i = 0; i < ${#arguments[@]}; ++i)); do
  case ${arguments[i]} in
  -o | --output) output=${arguments[i + 1]:-} ;;
  --output=*) output=${arguments[i]#--output=} ;;
  -h | --help | --version) output=- ;;  # nothing is rendered
  esac
done
if [ -z "$output" ]; then
  output=quorbell-demo.wav
  arguments+=(-o "$output")
fi
"$repo/build/tools/render/quorbell-render" "${arguments[@]}"
if [ "$output" != - ]; then
  echo "demo: the output is $(realpath -m "$output")"
fi
