#!/usr/bin/env bash
# Loads the build's VST plug-in into Ardour 7 without its window, as a Linux VST: Ardour
# must describe Transpose as a normalised control stepping by semitones and DrumChannel as
# a switch, and a session playing A4 through the plug-in with Transpose raised by five
# steps of Ardour's control must export it five semitones up (D5). Needs Debian's
# ardour package, which CI leaves out.
#   bash plugin/tests/ardour/check-ardour-vst.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour's configuration and plug-in cache live in the scratch folder, so the user's own
# are left alone, and the plug-in folder holds nothing else to scan.
mkdir -p "$work/vst"
cp "$build/plugin/Quorbell.so" "$work/vst/"
# Ardour takes an index no newer than its plug-in, to the second, as out of date.
touch -d '1 minute ago' "$work/vst/Quorbell.so"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LXVST_PATH="$work/vst"
# The note generator is found beside Ardour's own scripts.
export LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH="$here:/usr/share/ardour7" \
  ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7
# Without its window Ardour lists only the VST plug-ins its scanner has already indexed.
/usr/lib/ardour7/ardour-vst-scanner -q -f "$work/vst/Quorbell.so"
fail() {
  echo "check-ardour-vst: $1" >&2
  exit 1
}
# Ardour 7.3 sometimes aborts while it adds the track's outputs ("Port already exists"),
# in about one run of six with this plug-in; such a run is made again from the start.
for attempt in 1 2 3; do
  rm -rf "$work/song"
  /usr/lib/ardour7/luasession "$here/make_session.lua" "$work/song" > "$work/session.log" 2>&1 || true
  grep -q '^saved' "$work/session.log" && break
  grep -q 'Port already exists' "$work/session.log" || break
  echo "check-ardour-vst: Ardour aborted making the track (attempt $attempt)" >&2
done
grep -E '^(scan|param|set|Error)' "$work/session.log" || true
grep -q '^saved' "$work/session.log" || fail "the session could not be made"
grep -Eq '^param Transpose +range 0 to 1,.*integer false' "$work/session.log" ||
  fail "Ardour does not show Transpose as a normalised control"
grep -Eq '^param DrumChannel +.*toggled true' "$work/session.log" ||
  fail "Ardour does not show DrumChannel as a switch"
# The export covers the session range: four seconds (superclock ticks at 282240000 a second).
sed -i 's|<Locations/>|<Locations><Location id="100000" name="session" start="a0" end="a1128960000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
  "$work/song/song.ardour"
ardour7-export -o "$work/song.wav" "$work/song" song > /dev/null
python3 - "$work/song.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1]) as w:
    frames, rate, channels = w.getnframes(), w.getframerate(), w.getnchannels()
    samples = struct.unpack("<%dh" % (frames * channels), w.readframes(frames))
left = samples[::channels]

def correlation(start, lag, length):
    a = left[start:start + length]
    b = left[start + lag:start + lag + length]
    energy = math.sqrt(sum(x * x for x in a) * sum(x * x for x in b)) or 1.0
    return sum(x * y for x, y in zip(a, b)) / energy

# The period: the shortest lag that correlates nearly as well as the best one (so no
# octave below), then refined over many periods for a fine figure.
start, length = rate // 10, 2048
lags = range(rate // 1600, rate // 100)
scores = {lag: correlation(start, lag, length) for lag in lags}
best = max(scores.values())
period = next(lag for lag in lags if scores[lag] >= 0.9 * best and
              scores[lag] >= scores.get(lag - 1, -1) and scores[lag] >= scores.get(lag + 1, -1))
count = max(1, 4000 // period)
around = range(count * period - count // 2 - 2, count * period + count // 2 + 3)
fine = {lag: correlation(start, lag, length) for lag in around}
lag = max(fine, key=fine.get)
below, above = fine.get(lag - 1, fine[lag]), fine.get(lag + 1, fine[lag])
bend = below - 2 * fine[lag] + above
offset = 0.5 * (below - above) / bend if bend else 0.0
pitch = rate * count / (lag + offset)
# The instrument's semitones are a little wider than equal temperament (its D5 sounds
# 584.1 Hz, not 587.3 Hz), so the shift is read as the nearest whole semitone.
semitones = 12 * math.log2(pitch / 440)
print("export: %d frames at %d Hz (%.2f s), A4 sounds %.1f Hz, %.2f semitones above 440 Hz" %
      (frames, rate, frames / rate, pitch, semitones))
sys.exit(0 if frames == 4 * rate and abs(semitones - 5) < 0.25 else 1)
PY
