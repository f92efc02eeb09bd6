// The Standard MIDI File reader fed any bytes. A song it accepts must be consistent
// (merged in time order, every SysEx inside the song's bytes, channel messages well
// formed), its length must be computable, and its events must play into the engine.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "engine_record.h"
#include "midi_file.h"
#include "song_player.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void checkSong(const quorbell::MidiSong &song) {
    uint64_t previousTick = 0;
    for (const quorbell::MidiEvent &event : song.events) {
        check(event.tick >= previousTick);
        previousTick = event.tick;
        switch (event.kind) {
        case quorbell::MidiEventKind::Channel: {
            const uint32_t status = event.message & 0xFF;
            check(status >= 0x80 && status < 0xF0);
            check((event.message >> 8 & 0x80) == 0 && (event.message >> 16 & 0x80) == 0);
            check(event.message >> 24 == 0);
            break;
        }
        case quorbell::MidiEventKind::SysEx:
            check(event.message < song.sysexMessages.size());
            check(song.sysexMessages[event.message].offset <= song.sysexBytes.size());
            check(song.sysexMessages[event.message].length <=
                  song.sysexBytes.size() - song.sysexMessages[event.message].offset);
            break;
        case quorbell::MidiEventKind::Tempo:
        case quorbell::MidiEventKind::EndOfTrack: break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto result = quorbell::readMidiFile(std::span<const uint8_t>(data, size));
    const auto *song = std::get_if<quorbell::MidiSong>(&result);
    if (song == nullptr) return 0;
    checkSong(*song);
    for (const uint32_t rate : {8000u, 44100u, 192000u}) quorbell::songLengthInFrames(*song, rate);

    auto q = quorbell::fuzz::freshEngineRecord();
    for (const quorbell::MidiEvent &event : song->events) {
        if (event.kind == quorbell::MidiEventKind::Channel) synthMidiData(q.get(), event.message);
        if (event.kind == quorbell::MidiEventKind::SysEx) {
            const auto bytes = song->sysex(event);
            synthSysexData(q.get(), bytes.data(), int(bytes.size()));
        }
    }
    return 0;
}
