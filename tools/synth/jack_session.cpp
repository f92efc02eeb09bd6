/*
 * Plays the synth through a running JACK server, rendering inside the server's process callback
 * instead of a thread of its own. open() creates the client on which the other calls depend, and
 * activate() registers the ports and starts the callbacks, so connections come after it. Each
 * cycle opens a period on the synth, plays the MIDI events that JACK delivers for it, and closes
 * the period. A shutdown callback only sets a flag, which close() reads to decide how to take
 * leave of the server.
 */
#include "jack_session.h"

#include <jack/jack.h>
#include <jack/midiport.h>

namespace quorbell {

void silenceJackMessages() {
    // Both handlers are global to the JACK library. Lambdas without captures convert to the plain
    // function pointers it takes.
    jack_set_error_function([](const char *) {});
    jack_set_info_function([](const char *) {});
}

JackSession::~JackSession() { close(); }

std::string JackSession::open() {
    jack_status_t status{};
    // With JackNoStartServer a missing server makes the call fail instead of launching one.
    client_ = jack_client_open("Quorbell", JackNoStartServer, &status);
    if (client_ == nullptr) {
        if (status & JackServerFailed) return "no JACK server is running (start one, or play through --alsa-device)";
        return "cannot connect to the JACK server (status " + std::to_string(int(status)) + ")";
    }
    // From the start, so that a server gone before the ports are up is noticed too.
    jack_on_info_shutdown(
        client_,
        [](jack_status_t, const char *, void *self) {
            // JACK calls this from a thread of its own, hence the atomic flag. It holds the
            // object's address, so the session must not move while the client is open.
            static_cast<JackSession *>(self)->serverGone_.store(true, std::memory_order_relaxed);
        },
        this);
    return {};
}

uint32_t JackSession::sampleRate() const { return jack_get_sample_rate(client_); }
uint32_t JackSession::periodFrames() const { return jack_get_buffer_size(client_); }
// Asked of JACK because the server may alter the name to keep it unique when another client
// already has it.
std::string JackSession::clientName() const { return jack_get_client_name(client_); }

std::string JackSession::requestPeriodFrames(uint32_t frames) {
    // The period belongs to the whole server and changing it can interrupt every client's audio,
    // so a request for the present size changes nothing.
    if (frames == periodFrames()) return {};
    if (jack_set_buffer_size(client_, frames) != 0)
        return "the JACK server keeps its period of " + std::to_string(periodFrames()) + " frames";
    return {};
}

std::string JackSession::activate(LiveSynth &synth, bool midiInput) {
    // The synth, ports and callbacks must all be in place before jack_activate(), since process()
    // may run before that call returns.
    synth_ = &synth;
    left_ = jack_port_register(client_, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    right_ =
        jack_port_register(client_, "out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    // Without MIDI input midi_ stays null, which process() and connectMidiFrom() check for.
    if (midiInput)
        midi_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
    if (left_ == nullptr || right_ == nullptr || (midiInput && midi_ == nullptr))
        return "cannot register the JACK ports";
    jack_set_process_callback(client_, process, this);
    // The comma expression counts the xrun and then returns the 0 that JACK expects for success.
    jack_set_xrun_callback(
        client_, [](void *self) { return static_cast<JackSession *>(self)->synth_->countXrun(), 0; }, this);
    if (jack_activate(client_) != 0)
        return serverGone() ? "the JACK server went away" : "cannot activate the JACK client";
    return {};
}

std::string JackSession::connectToPlayback() {
    // Directions are seen from JACK's side: a sound card's playback port receives audio, so it is
    // an input.
    const char **ports =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (ports == nullptr || ports[0] == nullptr) {
        jack_free(ports);
        return "the JACK server has no playback ports to connect to";
    }
    // A single playback port takes both sides.
    const char *leftTarget = ports[0];
    // The list ends with a null, so ports[1] can be read once ports[0] is known to exist.
    const char *rightTarget = ports[1] != nullptr ? ports[1] : ports[0];
    std::string failure;
    if (jack_connect(client_, jack_port_name(left_), leftTarget) != 0 ||
        jack_connect(client_, jack_port_name(right_), rightTarget) != 0)
        failure = std::string("cannot connect to ") + leftTarget;
    // The target names point into this list, so it is freed only after the connections and the
    // message are done.
    jack_free(ports);
    return failure;
}

bool JackSession::hasPort(const std::string &name) const { return jack_port_by_name(client_, name.c_str()) != nullptr; }

std::string JackSession::connectMidiFrom(const std::string &port) {
    if (midi_ == nullptr) return "no JACK MIDI input to connect '" + port + "' to";
    // Looking the source up first separates an unknown name from a connection that was refused.
    jack_port_t *source = jack_port_by_name(client_, port.c_str());
    if (source == nullptr) return "no JACK port '" + port + "' (see jack_lsp)";
    if (jack_connect(client_, port.c_str(), jack_port_name(midi_)) != 0)
        return "cannot connect JACK port '" + port + "' to " + jack_port_name(midi_);
    return {};
}

uint32_t JackSession::outputLatencyFrames() const {
    jack_latency_range_t range{};
    // Needs the left port, so activate() must have succeeded. The maximum is the longest path from
    // that port to the output.
    jack_port_get_latency_range(left_, JackPlaybackLatency, &range);
    if (range.max != 0) return range.max;
    // Not connected yet: what the system's playback ports would add once it is.
    const char **ports =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (ports != nullptr && ports[0] != nullptr)
        jack_port_get_latency_range(jack_port_by_name(client_, ports[0]), JackPlaybackLatency, &range);
    jack_free(ports);
    // Stays 0 when there is no physical playback port to ask.
    return range.max;
}

void JackSession::close() {
    if (client_ == nullptr) return;
    // After the server has gone the client is only freed; there is nothing to talk to.
    if (!serverGone()) jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
}

int JackSession::process(uint32_t frames, void *context) {
    // JACK takes a plain function, so the session comes back through the context pointer. This
    // runs on JACK's real-time thread and must not block.
    auto &self = *static_cast<JackSession *>(context);
    PeriodOutput output;
    output.left = static_cast<float *>(jack_port_get_buffer(self.left_, frames));
    output.right = static_cast<float *>(jack_port_get_buffer(self.right_, frames));
    jack_nframes_t startFrame = 0;
    jack_time_t startMicroseconds = 0, nextMicroseconds = 0;
    float periodMicroseconds = 0;
    // The cycle's own start time does not vary with how late this callback gets to run. If JACK
    // cannot give it, the present time stands in.
    if (jack_get_cycle_times(self.client_, &startFrame, &startMicroseconds, &nextMicroseconds, &periodMicroseconds) !=
        0)
        startMicroseconds = jack_get_time();
    // Events are played between beginPeriod() and endPeriod() so that they fall in this period.
    // Their time is a frame offset from its start, 0 to 255 for 256 frames, so no clock stamp is
    // needed.
    self.synth_->beginPeriod(output, frames, startMicroseconds);
    if (self.midi_ != nullptr) {
        void *buffer = jack_port_get_buffer(self.midi_, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            // The event's bytes lie in JACK's port buffer and are valid only during this cycle.
            if (jack_midi_event_get(&event, buffer, i) == 0) self.synth_->play(event.time, {event.buffer, event.size});
        }
    }
    self.synth_->endPeriod();
    return 0;
}

}  // namespace quorbell
