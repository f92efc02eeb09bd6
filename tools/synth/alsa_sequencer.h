// MIDI input from the ALSA sequencer: a client "Quorbell" with a writable,
// subscribable port "Quorbell", read by a thread of its own that stamps each message
// on arrival and queues it for the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "live_synth.h"

typedef struct _snd_seq snd_seq_t;
typedef struct snd_midi_event snd_midi_event_t;
typedef struct snd_seq_event snd_seq_event_t;

namespace quorbell {

// Keeps alsa-lib from printing its errors; the callers report them.
void silenceAlsaMessages();

// Turns sequencer events into queued messages, stamped with their arrival: channel
// messages as their bytes, SysEx joined from its pieces, anything else passed over.
class SequencerEventReader {
public:
    explicit SequencerEventReader(LiveSynth &synth);
    SequencerEventReader(const SequencerEventReader &) = delete;
    SequencerEventReader &operator=(const SequencerEventReader &) = delete;
    ~SequencerEventReader();

    void take(const snd_seq_event_t &event, uint64_t arrivalMicroseconds);

private:
    LiveSynth &synth_;
    snd_midi_event_t *decoder_ = nullptr;
    SysexAssembler sysex_;
};

class AlsaSequencerInput {
public:
    // The clock that stamps arrivals, in microseconds; the audio side places them by it.
    using Clock = uint64_t (*)();

    AlsaSequencerInput() = default;
    AlsaSequencerInput(const AlsaSequencerInput &) = delete;
    AlsaSequencerInput &operator=(const AlsaSequencerInput &) = delete;
    ~AlsaSequencerInput();

    // Opens the client and its port; an empty string on success, else the reason.
    std::string open();
    // Subscribes the port to CLIENT:PORT (a client number or name); empty or the reason.
    std::string connectFrom(const std::string &address);
    // "client:port" of the port, e.g. "128:0".
    std::string address() const;

    // Starts the reading thread at real-time priority where allowed; returns why it
    // runs without it, empty when it has it.
    std::string start(LiveSynth &synth, Clock clock);
    // Stops the thread and releases the port and the client.
    void close();

private:
    void run();
    void receive();

    snd_seq_t *sequencer_ = nullptr;
    int client_ = -1;
    int port_ = -1;
    LiveSynth *synth_ = nullptr;
    std::unique_ptr<SequencerEventReader> reader_;
    Clock clock_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace quorbell
