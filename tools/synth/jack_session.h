// Audio out through JACK (two ports) and MIDI in through a JACK MIDI port; the
// process callback renders each period with the MIDI events at their frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "live_synth.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace quorbell {

// Keeps libjack from printing its errors and notes; the callers report them.
void silenceJackMessages();

class JackSession {
public:
    JackSession() = default;
    JackSession(const JackSession &) = delete;
    JackSession &operator=(const JackSession &) = delete;
    ~JackSession();

    // Connects to the running server (never starts one) as client "Quorbell"; empty
    // on success, else the reason.
    std::string open();
    uint32_t sampleRate() const;
    uint32_t periodFrames() const;
    std::string clientName() const;
    // Asks the server for another period size; empty or the reason.
    std::string requestPeriodFrames(uint32_t frames);

    // Registers the output ports and, with midiInput, the MIDI port, then starts the
    // callback. Empty or the reason.
    std::string activate(LiveSynth &synth, bool midiInput);
    // Connects the outputs to the first two physical playback ports; empty or the reason.
    std::string connectToPlayback();
    bool hasPort(const std::string &name) const;
    // Connects a JACK MIDI output port to ours; empty or the reason.
    std::string connectMidiFrom(const std::string &port);
    // Frames from our output ports to the speakers, as the server reports them (for
    // the system's playback ports while the outputs are not connected).
    uint32_t outputLatencyFrames() const;

    // Set once the server has shut down or thrown us out.
    bool serverGone() const { return serverGone_.load(std::memory_order_relaxed); }
    // Deactivates, releases the ports and disconnects.
    void close();

private:
    static int process(uint32_t frames, void *self);

    jack_client_t *client_ = nullptr;
    jack_port_t *left_ = nullptr;
    jack_port_t *right_ = nullptr;
    jack_port_t *midi_ = nullptr;
    LiveSynth *synth_ = nullptr;
    std::atomic<bool> serverGone_{false};
};

}  // namespace quorbell
