#!/usr/bin/env bash
# Loads the build's LV2 bundle into Ardour 7 without its window: the plug-in scan must
# list Quorbell as an instrument, and a session with a MIDI track playing through it
# must export four seconds of sound. Needs Debian's ardour package, which CI leaves out.
#   bash lv2/tests/ardour/check-ardour.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LV2_PATH="$build/lib/lv2:/usr/lib/lv2"
# The note generator is found beside Ardour's own scripts.
export LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH="$here:/usr/share/ardour7" \
  ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7
/usr/lib/ardour7/luasession "$here/make_session.lua" "$work/song" | grep -E '^scan' || {
  echo "check-ardour: the session could not be made" >&2
  exit 1
}
# The export covers the session range: four seconds (superclock ticks at 282240000 a second).
sed -i 's|<Locations/>|<Locations><Location id="100000" name="session" start="a0" end="a1128960000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
  "$work/song/song.ardour"
ardour7-export -o "$work/song.wav" "$work/song" song > /dev/null
python3 - "$work/song.wav" <<'PY'
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    frames, rate = w.getnframes(), w.getframerate()
    samples = struct.unpack("<%dh" % (frames * w.getnchannels()), w.readframes(frames))
peak = max(abs(s) for s in samples) / 32768
print("export: %d frames at %d Hz (%.2f s), peak %.3f" % (frames, rate, frames / rate, peak))
sys.exit(0 if frames == 4 * rate and peak > 0.01 else 1)
PY
