#include "song_player.h"

#include <gtest/gtest.h>

#include <optional>

#include "midi_fixtures.h"

namespace quorbell {
namespace {

using namespace quorbell::testing;

// Records at which output frame each message reaches the synthesizer; sounds
// (a constant sample of soundLevel) until soundingUntil.
class RecordingSynthesizer : public SynthesizerPort {
public:
    struct Delivery {
        uint64_t frame;
        uint32_t message;  // 0 for system-exclusive
        Bytes sysex;
        bool operator==(const Delivery &) const = default;
    };

    void sendMessage(uint32_t message) override { deliveries.push_back({framesGenerated, message, {}}); }
    void sendSysex(std::span<const uint8_t> message) override {
        deliveries.push_back({framesGenerated, 0, Bytes(message.begin(), message.end())});
    }
    void generate(std::span<int16_t> frames) override {
        for (size_t i = 0; i < frames.size(); i += 2) {
            const int16_t sample = framesGenerated + i / 2 < soundingUntil ? soundLevel : 0;
            frames[i] = frames[i + 1] = sample;
        }
        framesGenerated += frames.size() / 2;
    }
    void selectDrumChannel(DrumChannel selected) override { drums = selected; }

    std::optional<DrumChannel> drums;

    uint64_t soundingUntil = 0;
    int16_t soundLevel = 1000;
    uint64_t framesGenerated = 0;
    std::vector<Delivery> deliveries;
};

MidiSong read(const Bytes &bytes) { return std::get<MidiSong>(readMidiFile(bytes)); }

// Plays the whole song in blocks of blockFrames and returns the frames written.
uint64_t playAll(const MidiSong &song, RecordingSynthesizer &synthesizer, PlaybackOptions options,
                 size_t blockFrames = 1000) {
    SongPlayer player(song, synthesizer, options);
    std::vector<int16_t> block(blockFrames * 2);
    uint64_t total = 0;
    while (const size_t frames = player.render(block)) total += frames;
    EXPECT_EQ(total, player.position());
    // The tail may generate past the point where it finds the output silent.
    EXPECT_GE(synthesizer.framesGenerated, total);
    return total;
}

// Every event plays, to the last one, and nothing after it.
PlaybackOptions withoutTail(uint32_t sampleRate = 44100) {
    PlaybackOptions options;
    options.sampleRate = sampleRate;
    options.maxTailSeconds = 0;
    options.fullLength = true;
    return options;
}

TEST(SongPlayer, EventsReachTheSynthesizerAtTheirFrameFollowingTheTempoMapOfAllTracks) {
    // 96 ticks a quarter at the default 120 a minute: a tick lasts 1/192 s, 229.6875 frames.
    // Track 0 doubles the tempo at tick 96; track 1's events follow it.
    const MidiSong song = read(midiFile(1, 96,
                                        {
                                            join({{0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}, EndOfTrack}),
                                            join({{0x00, 0x90, 0x3C, 0x64},
                                                  {0x01, 0x90, 0x3E, 0x64},    // tick 1: frame 229.6875, rounded to 230
                                                  {0x5F, 0x90, 0x40, 0x64},    // tick 96: 0.5 s
                                                  {0x60, 0x80, 0x40, 0x00},    // tick 192: 0.5 s + 96 ticks at 1/384 s
                                                  {0x83, 0x00, 0xC0, 0x05}}),  // tick 576: + 384 ticks at 1/384 s
                                        }));
    RecordingSynthesizer synthesizer;
    const uint64_t frames = playAll(song, synthesizer, withoutTail());
    EXPECT_EQ(synthesizer.deliveries, (std::vector<RecordingSynthesizer::Delivery>{{0, 0x643C90, {}},
                                                                                   {230, 0x643E90, {}},
                                                                                   {22050, 0x644090, {}},
                                                                                   {33075, 0x004080, {}},
                                                                                   {77175, 0x05C0, {}}}));
    EXPECT_EQ(frames, 77175u);  // the track ends with its last event
}

TEST(SongPlayer, SmpteSongsRunAtTheirTickRateWhateverTheTempoEvents) {
    // 25 frames of 40 ticks: 1000 ticks a second.
    const MidiSong song = read(midiFile(0, 0xE728,
                                        {join({
                                            {0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90},
                                            {0x83, 0x74, 0x90, 0x3C, 0x64},  // tick 500
                                            {0x83, 0x74, 0x80, 0x3C, 0x00},  // tick 1000
                                            EndOfTrack,
                                        })}));
    RecordingSynthesizer synthesizer;
    EXPECT_EQ(playAll(song, synthesizer, withoutTail(48000)), 48000u);
    ASSERT_EQ(synthesizer.deliveries.size(), 2u);
    EXPECT_EQ(synthesizer.deliveries[0].frame, 24000u);
    EXPECT_EQ(synthesizer.deliveries[1].frame, 48000u);
}

TEST(SongPlayer, TheDrumChannelIsSelectedFirstAndMessagesPassUnchanged) {
    const MidiSong song = read(midiFile(0, 96,
                                        {join({
                                            {0x00, 0x99, 0x24, 0x64},  // note on, channel 10
                                            {0x00, 0xCF, 0x10},        // program change, channel 16
                                            {0x00, 0xE9, 0x00, 0x40},  // pitch bend, channel 10
                                            {0x00, 0x92, 0x3C, 0x64},  // note on, channel 3
                                            EndOfTrack,
                                        })}));
    struct Case {
        DrumChannel drums;
        std::vector<uint32_t> messages;
    };
    for (const DrumChannel drums : {DrumChannel::Ten, DrumChannel::Sixteen}) {
        RecordingSynthesizer synthesizer;
        PlaybackOptions options = withoutTail();
        options.drums = drums;
        SongPlayer player(song, synthesizer, options);
        EXPECT_EQ(synthesizer.drums, drums);
        EXPECT_TRUE(synthesizer.deliveries.empty());
        playAll(song, synthesizer, options);
        std::vector<uint32_t> messages;
        for (const auto &delivery : synthesizer.deliveries) messages.push_back(delivery.message);
        EXPECT_EQ(messages, (std::vector<uint32_t>{0x642499, 0x10CF, 0x4000E9, 0x643C92}));
    }
}

TEST(SongPlayer, SystemExclusiveMessagesReachTheSynthesizerWhole) {
    const MidiSong song = read(midiFile(0, 96,
                                        {join({
                                            {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                            {0x60, 0xF7, 0x06, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                            EndOfTrack,
                                        })}));
    RecordingSynthesizer synthesizer;
    playAll(song, synthesizer, withoutTail());
    const Bytes generalMidiOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_EQ(synthesizer.deliveries,
              (std::vector<RecordingSynthesizer::Delivery>{{0, 0, generalMidiOn}, {22050, 0, generalMidiOn}}));
}

TEST(SongPlayer, TheSongEndsWithItsLastNoteUnlessAskedToPlayEveryEvent) {
    // A note of half a second, a controller 10 s on and the track's end about an hour on.
    const MidiSong song = read(midiFile(0, 96,
                                        {join({{0x00, 0x90, 0x3C, 0x64},
                                               {0x60, 0x80, 0x3C, 0x00},
                                               {0x8E, 0x7F, 0xB0, 0x07, 0x40},             // about 10 s
                                               {0xAA, 0x8A, 0x00, 0xFF, 0x2F, 0x00}})}));  // about an hour
    PlaybackOptions options = withoutTail(1000);
    options.fullLength = false;
    RecordingSynthesizer synthesizer;
    EXPECT_EQ(playAll(song, synthesizer, options), 500u);
    EXPECT_EQ(synthesizer.deliveries.size(), 2u) << "the controller after the last note is not played";

    options.fullLength = true;
    EXPECT_GT(SongPlayer(song, synthesizer, options).songFrames(), 3600000u);
    options.maxLengthSeconds = 0.25;
    RecordingSynthesizer cut;
    EXPECT_EQ(playAll(song, cut, options), 250u);
    EXPECT_EQ(cut.deliveries.size(), 1u);
}

TEST(SongPlayer, OnlyTheChosenChannelsPlayAndCountForTheLength) {
    const MidiSong song = read(midiFile(0, 96,
                                        {join({{0x00, 0x90, 0x3C, 0x64},  // channel 1
                                               {0x00, 0x9C, 0x3C, 0x64},  // channel 13
                                               {0x60, 0x80, 0x3C, 0x00},  // 0.5 s
                                               {0x60, 0x8C, 0x3C, 0x00},  // 1 s
                                               EndOfTrack})}));
    struct Case {
        const char *channels;
        std::vector<uint32_t> messages;
        uint64_t frames;
    };
    for (const Case &c : {Case{"1-10", {0x643C90, 0x3C80}, 500}, Case{"13-16", {0x643C9C, 0x3C8C}, 1000},
                          Case{"1-16", {0x643C90, 0x643C9C, 0x3C80, 0x3C8C}, 1000}}) {
        PlaybackOptions options = withoutTail(1000);
        options.fullLength = false;
        options.channels = std::get<ChannelMask>(parseChannelList(c.channels));
        RecordingSynthesizer synthesizer;
        EXPECT_EQ(playAll(song, synthesizer, options), c.frames) << c.channels;
        std::vector<uint32_t> messages;
        for (const auto &delivery : synthesizer.deliveries) messages.push_back(delivery.message);
        EXPECT_EQ(messages, c.messages) << c.channels;
    }
}

TEST(SongPlayer, TailLastsUntilTheOutputHasBeenSilentOrTheLongestTail) {
    // The song lasts one second (tick 192 at 96 a quarter, 120 a minute): 1000 frames at 1000 Hz.
    const MidiSong song =
        read(midiFile(0, 96, {join({{0x00, 0x90, 0x3C, 0x64}, {0x81, 0x40, 0x80, 0x3C, 0x00}, EndOfTrack})}));
    struct Case {
        uint64_t soundingUntil;
        int16_t soundLevel;
        double silenceSeconds;
        double maxTailSeconds;
        uint64_t expectedFrames;
    };
    const Case cases[] = {
        {0, 1000, 0.5, 10, 1500},     // silent at once: half a second of silence
        {1000, 1000, 0.5, 10, 1500},  // the sound stops with the song
        {2300, 1000, 0.5, 10, 2800},  // rings on past the song's end
        {2300, -33, 0.5, 10, 2800},   // just above -60 dBFS is still sound
        {2300, -32, 0.5, 10, 1500},   // below it is silence
        {9000, 1000, 0.5, 3, 4000},   // still sounding: cut at the longest tail
        {9000, 1000, 0.5, 0, 1000},   // no tail at all
        {2300, 1000, 0, 10, 1000},    // no silence wanted: stop at the last event
    };
    for (const Case &c : cases) {
        for (size_t blockFrames : {1, 64, 4096}) {
            RecordingSynthesizer synthesizer;
            synthesizer.soundingUntil = c.soundingUntil;
            synthesizer.soundLevel = c.soundLevel;
            PlaybackOptions options;
            options.sampleRate = 1000;
            options.silenceSeconds = c.silenceSeconds;
            options.maxTailSeconds = c.maxTailSeconds;
            EXPECT_EQ(playAll(song, synthesizer, options, blockFrames), c.expectedFrames)
                << c.soundingUntil << " " << c.maxTailSeconds << " block " << blockFrames;
        }
    }
}

TEST(SongPlayer, SongLengthCountsTheLastEndOfTrack) {
    const MidiSong song = read(midiFile(1, 96,
                                        {
                                            join({{0x00, 0x90, 0x3C, 0x64}, {0x60, 0x80, 0x3C, 0x00}, EndOfTrack}),
                                            join({{0x81, 0x40, 0xFF, 0x2F, 0x00}}),  // a silent track lasting 192 ticks
                                        }));
    EXPECT_EQ(songLengthInFrames(song, 44100), 44100u);
    EXPECT_EQ(songLengthInFrames(read(midiFile(0, 96, {EndOfTrack})), 44100), 0u);
}

}  // namespace
}  // namespace quorbell
