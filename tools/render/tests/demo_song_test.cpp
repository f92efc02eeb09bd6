/*
 * Checks the built-in demo song both as a file and as music. The first test compares the example
 * file on disk with the bytes demoSongMidiFile makes. The others parse those same bytes through
 * demoSong and walk the events to check the length, the opening reset message and the use of
 * voices, programs and drums.
 */
#include "demo_song.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "midi_file.h"
#include "song_player.h"

namespace quorbell {
namespace {

// std::get throws if the reader returned anything but a song, which fails the calling test.
MidiSong demoSong() { return std::get<MidiSong>(readMidiFile(demoSongMidiFile())); }

TEST(DemoSong, ShippedMidiFileIsWhatTheScoreMakes) {
    // Rebuild it with: cmake --build build --target demo-midi
    std::ifstream file(QUORBELL_EXAMPLES_DIR "/demo.mid", std::ios::binary);
    ASSERT_TRUE(file) << "examples/demo.mid is missing";
    const std::vector<uint8_t> shipped{std::istreambuf_iterator<char>(file), {}};
    // Comparing inside EXPECT_TRUE makes a mismatch print the message instead of two long byte
    // lists.
    EXPECT_TRUE(shipped == demoSongMidiFile()) << "examples/demo.mid differs from the demo score";
}

TEST(DemoSong, IsAGeneralMidiSongOfHalfAMinuteToAMinute) {
    const MidiSong song = demoSong();
    EXPECT_EQ(song.format, 1);
    const double seconds = double(songLengthInFrames(song, 44100)) / 44100;
    EXPECT_GE(seconds, 30.0);
    EXPECT_LE(seconds, 60.0);

    // General MIDI System On comes first.
    ASSERT_FALSE(song.events.empty());
    const auto first = std::find_if(song.events.begin(), song.events.end(),
                                    [](const MidiEvent &e) { return e.kind == MidiEventKind::SysEx; });
    ASSERT_NE(first, song.events.end());
    const auto bytes = song.sysex(*first);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    // A note may share the tick of the System On message but not come before it.
    for (const MidiEvent &event : song.events) {
        if (event.kind == MidiEventKind::Channel && (event.message & 0xF0) == 0x90) {
            EXPECT_GE(event.tick, first->tick);
        }
    }
}

TEST(DemoSong, ShowsTheSynthesizerWithinItsSixMelodicVoices) {
    const MidiSong song = demoSong();
    std::set<std::pair<uint8_t, uint8_t>> sounding;  // (channel, key) of melodic notes
    size_t mostAtOnce = 0;
    std::set<uint8_t> families;
    std::set<uint8_t> drumKeys;
    size_t pitchBends = 0;
    for (const MidiEvent &event : song.events) {
        if (event.kind != MidiEventKind::Channel) continue;
        // The message holds the status in its low byte and the data bytes above it: 0x643C90 is
        // status 0x90, channel 0, key 60, velocity 100.
        const uint8_t status = event.message & 0xF0;
        const uint8_t channel = event.message & 0x0F;
        const uint8_t key = (event.message >> 8) & 0x7F;
        const uint8_t velocity = (event.message >> 16) & 0x7F;
        // In a program change the first data byte, read above as the key, is the program: 40 falls
        // in family 5.
        if (status == 0xC0) families.insert(key / 8);  // General MIDI groups programs in families of eight
        if (status == 0xE0) ++pitchBends;
        const bool noteOn = status == 0x90 && velocity > 0;
        // MIDI lets a note-on with velocity 0 stand for a note-off.
        const bool noteOff = status == 0x80 || (status == 0x90 && velocity == 0);
        // Channel 9, counted from 0, is MIDI channel 10, the drums, which must not count towards
        // the melodic voices.
        if (channel == 9) {
            if (noteOn) drumKeys.insert(key);
            continue;
        }
        if (noteOn) sounding.insert({channel, key});
        if (noteOff) sounding.erase({channel, key});
        mostAtOnce = std::max(mostAtOnce, sounding.size());
    }
    EXPECT_LE(mostAtOnce, 6u);
    EXPECT_GE(mostAtOnce, 5u) << "chords should use the melodic voices";
    EXPECT_GE(families.size(), 6u);
    EXPECT_GT(pitchBends, 0u);
    // Stops the test here if there are too few keys, since begin and rbegin of an empty set must
    // not be read. Keys 35 to 81 are the General MIDI percussion range.
    ASSERT_GE(drumKeys.size(), 5u);
    EXPECT_GE(*drumKeys.begin(), 35);
    EXPECT_LE(*drumKeys.rbegin(), 81);
}

}  // namespace
}  // namespace quorbell
