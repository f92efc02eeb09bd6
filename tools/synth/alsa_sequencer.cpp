/*
 * Receives MIDI from the ALSA sequencer and puts it on the synth's queue as plain bytes with an
 * arrival time. open() creates the client and port that connectFrom() and start() need. The thread
 * polls for input, drains what is waiting and hands each event to the reader, which joins SysEx
 * pieces itself and leaves other events to alsa-lib's decoder. close() joins the thread before
 * closing the sequencer handle that the thread uses.
 */
#include "alsa_sequencer.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>

#include <vector>

#include "thread_priority.h"

namespace quorbell {
namespace {

// Also the longest the thread sleeps before it looks at stopping_ when no MIDI arrives.
constexpr int PollMilliseconds = 100;
// Room for a burst of messages, and for SysEx of any length the kernel delivers whole.
constexpr size_t InputBufferBytes = 256 * 1024;
// SysEx does not pass through the decoder, so this need only hold the few short messages one event
// can become.
constexpr size_t DecodeBytes = 64;

void ignoreMessage(const char *, int, const char *, int, const char *, ...) {}

}  // namespace

// The handler belongs to alsa-lib as a whole, so this quiets PCM errors as well as sequencer ones.
void silenceAlsaMessages() { snd_lib_error_set_handler(ignoreMessage); }

AlsaSequencerInput::~AlsaSequencerInput() { close(); }

std::string AlsaSequencerInput::open() {
    // Nonblocking mode lets receive() return once the input is empty; a blocking read would hold
    // the thread past a stop request.
    int error = snd_seq_open(&sequencer_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (error < 0) {
        sequencer_ = nullptr;
        return std::string("cannot open the ALSA sequencer: ") + snd_strerror(error);
    }
    snd_seq_set_client_name(sequencer_, "Quorbell");
    snd_seq_set_input_buffer_size(sequencer_, InputBufferBytes);
    // WRITE lets other clients send to the port, and SUBS_WRITE lets them subscribe to it.
    port_ = snd_seq_create_simple_port(sequencer_, "Quorbell", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_MIDI_GM |
                                           SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port_ < 0) {
        const std::string reason = snd_strerror(port_);
        close();
        return "cannot create the ALSA sequencer port: " + reason;
    }
    client_ = snd_seq_client_id(sequencer_);
    return {};
}

std::string AlsaSequencerInput::connectFrom(const std::string &address) {
    snd_seq_addr_t source{};
    if (snd_seq_parse_address(sequencer_, &source, address.c_str()) < 0)
        return "no ALSA sequencer port '" + address + "' (see aconnect -l)";
    const int error = snd_seq_connect_from(sequencer_, port_, source.client, source.port);
    if (error < 0) return "cannot connect from ALSA sequencer port '" + address + "': " + snd_strerror(error);
    return {};
}

std::string AlsaSequencerInput::address() const { return std::to_string(client_) + ":" + std::to_string(port_); }

std::string AlsaSequencerInput::start(LiveSynth &synth, Clock clock) {
    synth_ = &synth;
    // A new reader for each start leaves behind any half-joined SysEx. It is made before the
    // thread, which uses it without a lock.
    reader_ = std::make_unique<SequencerEventReader>(synth);
    clock_ = clock;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return requestRealTimePriority(thread_, MidiThreadPriority);
}

void AlsaSequencerInput::close() {
    if (thread_.joinable()) {
        stopping_ = true;
        thread_.join();
    }
    if (sequencer_ != nullptr) snd_seq_close(sequencer_);
    sequencer_ = nullptr;
}

void AlsaSequencerInput::run() {
    std::vector<pollfd> descriptors(size_t(snd_seq_poll_descriptors_count(sequencer_, POLLIN)));
    snd_seq_poll_descriptors(sequencer_, descriptors.data(), unsigned(descriptors.size()), POLLIN);
    while (!stopping_.load(std::memory_order_relaxed)) {
        // A timeout and an interrupted poll both just lead back to the stop check.
        if (poll(descriptors.data(), descriptors.size(), PollMilliseconds) > 0) receive();
    }
}

// Reads every message waiting, stamps it and queues it.
void AlsaSequencerInput::receive() {
    // One read can bring several events into alsa-lib's own buffer, where poll() does not see
    // them. Stopping after the first would leave the others until new input arrives.
    while (true) {
        snd_seq_event_t *event = nullptr;
        const int result = snd_seq_event_input(sequencer_, &event);
        if (result == -ENOSPC) {
            synth_->countDropped();  // the kernel's buffer ran over; what it lost is unknown
            continue;
        }
        // An empty input ends here with -EAGAIN; other errors also go back to the polling loop.
        if (result < 0 || event == nullptr) return;
        // The event lies in alsa-lib's buffer and lasts only until the next read, so it is handled
        // before the loop goes on.
        reader_->take(*event, clock_());
    }
}

SequencerEventReader::SequencerEventReader(LiveSynth &synth) : synth_(synth) {
    // Without a decoder, take() still handles SysEx and passes over the rest.
    if (snd_midi_event_new(DecodeBytes, &decoder_) < 0) decoder_ = nullptr;
    // Every decoded message carries its status byte, so each stands alone.
    if (decoder_ != nullptr) snd_midi_event_no_status(decoder_, 1);
}

SequencerEventReader::~SequencerEventReader() {
    if (decoder_ != nullptr) snd_midi_event_free(decoder_);
}

void SequencerEventReader::take(const snd_seq_event_t &event, uint64_t arrivalMicroseconds) {
    QueuedMidi queued;
    queued.arrivalMicroseconds = arrivalMicroseconds;
    if (event.type == SND_SEQ_EVENT_SYSEX) {
        const auto *data = static_cast<const uint8_t *>(event.data.ext.ptr);
        // A long SysEx comes as several events, so sysex_ keeps its state between calls. The
        // queued message carries the arrival time of its last piece.
        switch (sysex_.add({data, event.data.ext.len})) {
        case SysexAssembler::Result::Incomplete: break;
        case SysexAssembler::Result::TooLong: synth_.countDropped(); break;
        case SysexAssembler::Result::Complete: {
            const auto message = sysex_.message();
            // The narrowed length and the copy rely on the assembler completing only messages that
            // fit queued.bytes.
            queued.length = uint8_t(message.size());
            std::copy(message.begin(), message.end(), queued.bytes);
            synth_.queue().push(queued);
            break;
        }
        }
        return;
    }
    if (decoder_ == nullptr) return;
    uint8_t bytes[DecodeBytes];
    // An event with no MIDI form gives a negative length, so the loop below does not run.
    const long length = snd_midi_event_decode(decoder_, bytes, sizeof bytes, &event);
    // One event can decode to several messages (a 14-bit controller, a parameter number).
    for (long at = 0; at < length;) {
        // A 14-bit controller can decode to B0 07 64 B0 27 00: length 6, split at 0 and 3 into two
        // messages with the same arrival time. A size of 0 must end the loop, as it would never
        // advance.
        const size_t size = channelMessageLength(bytes[at]);
        if (size == 0 || at + long(size) > length) break;
        queued.length = uint8_t(size);
        std::copy_n(bytes + at, size, queued.bytes);
        synth_.queue().push(queued);
        at += long(size);
    }
}

}  // namespace quorbell
