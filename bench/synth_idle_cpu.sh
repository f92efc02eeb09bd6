#!/usr/bin/env bash
# quorbell-synth's CPU use while idle (no notes): the share of one core it takes over
# 10 seconds against a JACK server with the dummy back end, 128-frame periods at 48000 Hz.
#   bash bench/synth_idle_cpu.sh PATH/TO/quorbell-synth [SECONDS]
set -euo pipefail
program=$1
seconds=${2:-10}
server=quorbell-bench-$$
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 128 >/dev/null 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null || true; wait "$jackd_pid" 2>/dev/null || true' EXIT
JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER JACK_NO_AUDIO_RESERVATION
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
if ! jack_lsp >/dev/null 2>&1; then
  echo "synth idle: the JACK server did not start" >&2
  exit 1
fi
"$program" -q 2>/dev/null &
synth_pid=$!
sleep 1  # past the start
if ! kill -0 "$synth_pid" 2>/dev/null; then
  echo "synth idle: quorbell-synth did not start" >&2
  exit 1
fi
ticks() { awk '{print $14 + $15}' "/proc/$synth_pid/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
kill -TERM "$synth_pid"
wait "$synth_pid"
awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
  'BEGIN { printf "synth idle: %.2f %% of one core over %d s\n", 100 * ticks / hz / s, s }'
