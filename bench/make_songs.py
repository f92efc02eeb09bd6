#!/usr/bin/env python3
"""Writes General MIDI songs of different shapes, a minute each, for timing the renderer:
  sparse.mid  a piano playing short phrases between long silences
  groove.mid  drums in sixteenths over a bass line
  dense.mid   six melodic parts moving at once (strings, brass, organ, leads, bass)
usage: make_songs.py FOLDER"""
import os
import random
import struct
import sys

TICKS = 480  # per quarter note
TEMPO = 500000  # 120 beats a minute


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (tick, bytes); written in time order."""
    data = bytearray()
    now = 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += variable_length(tick - now) + message
        now = tick
    data += variable_length(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


def song(tracks):
    tempo = [(0, b"\xff\x51\x03" + TEMPO.to_bytes(3, "big"))]
    chunks = [track(tempo)] + [track(t) for t in tracks]
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), TICKS) + b"".join(chunks)


def note(events, channel, start, length, key, velocity=96):
    events.append((start, bytes([0x90 | channel, key, velocity])))
    events.append((start + length, bytes([0x80 | channel, key, 0])))


def program(channel, number):
    return (0, bytes([0xC0 | channel, number]))


def sparse():
    rng = random.Random(1)
    events = [program(0, 0)]
    beat = 0
    while beat < 220:  # half beats: a minute at 120
        for step in range(rng.choice((3, 4, 6))):
            key = rng.choice((60, 62, 64, 65, 67, 69, 72))
            note(events, 0, (beat + step) * TICKS // 2, TICKS // 2, key)
            if step % 2 == 0:
                note(events, 0, (beat + step) * TICKS // 2, TICKS, key - 12, 70)
        beat += rng.choice((16, 24, 32))  # then several seconds of silence
    return song([events])


def groove():
    events = [program(0, 33)]
    sixteenth = TICKS // 4
    bass = (36, 36, 43, 36, 39, 36, 41, 43)
    for bar in range(30):
        for step in range(16):
            at = (bar * 16 + step) * sixteenth
            note(events, 9, at, sixteenth, 42 if step % 4 else 46, 80)  # hats
            if step in (0, 6, 10):
                note(events, 9, at, sixteenth, 36, 120)  # kick
            if step in (4, 12):
                note(events, 9, at, sixteenth, 38, 110)  # snare
            if step == 15 and bar % 4 == 3:
                note(events, 9, at, sixteenth, 49, 110)  # crash
            if step % 2 == 0:
                note(events, 0, at, sixteenth * 2 - 10, bass[(step // 2) % 8], 100)
    return song([events])


def dense():
    rng = random.Random(6)
    parts = [(0, 48), (1, 61), (2, 19), (3, 80), (4, 81), (5, 32)]
    tracks = []
    for channel, number in parts:
        events = [program(channel, number)]
        length = TICKS if channel < 3 else TICKS // 4
        for at in range(0, 120 * TICKS, length):
            key = 48 + 7 * channel // 2 + rng.choice((0, 2, 4, 5, 7, 9, 11, 12))
            note(events, channel, at, length - 20, key, 90)
        tracks.append(events)
    return song(tracks)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, make in (("sparse", sparse), ("groove", groove), ("dense", dense)):
        with open(os.path.join(sys.argv[1], name + ".mid"), "wb") as file:
            file.write(make())


if __name__ == "__main__":
    main()
