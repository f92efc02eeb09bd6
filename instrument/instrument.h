// The Quorbell instrument apart from any plug-in format: the engine, its
// settings and parameters, the state chunk, the program names, the event
// queues and the sample-accurate render of a block, behind one instance lock.
// A plug-in format wraps one Instrument and translates its host's requests
// and records into these calls.
//
// Lock rules: every setter takes the lock and waits; render only tries it;
// getters read single values without it. The lock is re-entrant, so a
// format may hold it across several calls (an event list and its MIDI thru).
#ifndef QUORBELL_INSTRUMENT_INSTRUMENT_H
#define QUORBELL_INSTRUMENT_INSTRUMENT_H

#include <cstdint>

#include "event_queue.h"
#include "lockable_object.h"
#include "parameters.h"
#include "program_names.h"
#include "quorbell.h"
#include "relaxed_atomic.h"

// What the instrument tells the format around it, from inside its own calls
// and with the lock held.
class InstrumentNotifications {
public:
    // Each time the instrument is switched on, before the engine is reset.
    virtual void switchingOn() = 0;

protected:
    ~InstrumentNotifications() = default;
};

class Instrument {
public:
    static constexpr int chunkSize = 64;
    static constexpr int programNameSize = 24;
    static constexpr int channelCount = 16;
    static constexpr int eventCapacity = EventQueue::capacity;
    // Larger block sizes count as an allocation failure, so a wild host
    // value cannot commit gigabytes: the instance then passes audio through.
    static constexpr std::int32_t maxBlockFrames = 1 << 22;
    static constexpr float defaultSampleRate = 44100.0f;
    static constexpr std::int32_t defaultBlockSize = 1024;

    // Initialised at the default rate with one block of the default size.
    explicit Instrument(InstrumentNotifications *notifications = nullptr);
    ~Instrument();
    Instrument(const Instrument &) = delete;
    Instrument &operator=(const Instrument &) = delete;

    // False when construction could not allocate the lock or the render buffer.
    bool isComplete() const { return lock.isCreated() && renderBuffer != nullptr; }
    LockableObject &instanceLock() { return lock; }

    // Lifecycle.
    void initializeSettings(bool suspendAfterwards);
    // Queued events discarded, all notes released.
    void suspend();
    // The engine reset, after telling the format.
    void resume();
    // Reinitialises the engine at the rate, truncated to whole frames per second.
    void setSampleRate(float rate);
    // Replaces the render buffer; the engine plays on.
    void setBlockSize(std::int32_t frames);
    float sampleRate() const { return rate; }
    std::int32_t blockSize() const { return blockFrames; }
    // Zeroes the render buffer: 1, or 0 without one.
    std::int32_t zeroRenderBuffer();
    void hardReset();
    // The text for a failed buffer allocation, null while all is well.
    const char *errorText() const;

    // Parameters, in normalised values. Whatever a value's source, it is held
    // to the parameter's reported range, and NaN is taken as the default.
    float parameter(std::int32_t index) const;
    void setParameter(std::int32_t index, float value);
    void parameterName(std::int32_t index, char *text) const;
    void parameterLabel(std::int32_t index, char *label) const;
    void parameterDisplay(std::int32_t index, char *text) const;
    // The display of a value without setting it; false for a null text.
    bool parameterDisplayValue(std::int32_t index, char *text, float value) const;
    // Sets the parameter from a host's text, clamped to 0 to 1.
    void setParameterFromText(std::int32_t index, const char *text);
    // Reads a text without setting anything and writes back the value it
    // gives, within the parameter's reported range; false for a null text.
    bool parseParameterText(std::int32_t index, char *text) const;
    // A change at a frame of the next render call; false when the queue is full.
    bool automateParameter(std::int32_t index, float value, std::int32_t deltaFrames);

    // MIDI. Sample-accurate mode queues MIDI for its frame; otherwise it plays at once.
    bool isSampleAccurate() const { return isOn(pushMidi); }
    // Holds three MIDI bytes for their frame; false when the queue is full.
    bool queueMidi(const char *midiBytes, std::int32_t deltaFrames);
    // Passes three MIDI bytes through the channel enables and Transpose to the engine.
    void playMidi(const char *midiBytes);
    void playSysex(const std::uint8_t *bytes, std::int32_t count);

    // Renders any number of frames (in pieces of the block size) into the
    // outputs with the inputs mixed in; inputs and outputs may be null channels
    // and may share buffers. Every output sample is written: while another
    // thread holds the lock, with the inputs alone.
    void render(const float *const inputs[2], float *const outputs[2], std::int32_t frames);
    void render(const double *const inputs[2], double *const outputs[2], std::int32_t frames);

    // State: the chunk handed out lives in the instance until the next save.
    const unsigned char *saveChunk();
    // False, with nothing changed, for a block that is not a chunk.
    bool loadChunk(const void *data, std::int32_t byteSize);
    void setProgramName(const char *name);
    void programName(char *name) const;
    void setBypass(bool onOff);
    bool isBypassed() const { return bypass != 0; }
    void enableChannel(int channel, bool enabled);
    bool isChannelEnabled(int channel) const { return channelEnabled[channel & 15] != 0; }
    void setFreezeMeters(bool state);
    bool freezesMeters() const { return freezeMeters != 0; }
    void setHideParameters(bool state);
    bool hidesParameters() const { return hideParameters != 0; }

    // Program names per channel: the count of programs listed, 0 for a
    // channel or program out of range.
    int programEntry(std::int32_t channel, std::int32_t program, ProgramEntry &entry) const;
    // The count of categories listed and the name (null beyond the list);
    // 0 for a channel out of range.
    int categoryName(std::int32_t channel, std::int32_t category, const char *&name) const;
    // The engine's program on the channel, remembered as told to the host.
    std::int32_t reportCurrentProgram(std::int32_t channel);
    // True while the channel's program or its names (the drum channel moved)
    // differ from what the host was last told.
    bool hasProgramChanged(std::int32_t channel) const;
    static bool isChannel(std::int32_t channel) { return static_cast<std::uint32_t>(channel) < channelCount; }

    int activeVoices();
    double cpuLoad() const { return load; }
    // Render calls that found the lock busy and passed the inputs through.
    std::uint32_t unrenderedBlocks() const { return unrendered; }
    float vu() const;

private:
    template <typename T>
    void renderBlock(const T *const inputs[2], T *const outputs[2], std::int32_t frames);
    template <typename T>
    void renderPiece(const T *const inputs[2], T *const outputs[2], std::int32_t start, std::int32_t frames, bool last);
    template <typename T>
    void passThrough(const T *const inputs[2], T *const outputs[2], std::int32_t frames);
    void playQueued(const QueuedEvent *event);
    void drain(EventQueue &queue);
    void initSynth();
    void initBuffer();
    void clearBuffer();
    void measureLoad(double startCount, double endCount, std::int32_t frames);
    // The MIDI channel index, as hosts number them, that plays drums.
    std::int32_t hostDrumChannel() const;
    void selectDrumChannel(bool onTen);
    // Puts the engine's drums where the setting says.
    void applyDrumChannel();
    void publishPrograms();

    InstrumentNotifications *notifications;
    float rate = defaultSampleRate;
    std::int32_t blockFrames = defaultBlockSize;
    QUORBELL synth;
    // One block of frames, two 16-bit samples each (left, right); null when
    // not allocated.
    std::int16_t *renderBuffer = nullptr;
    EventQueue eventQueue;
    EventQueue automationQueue;
    char name[programNameSize];
    RelaxedAtomic<float> volume;
    RelaxedAtomic<float> volumeDisplay;
    RelaxedAtomic<float> transpose;
    RelaxedAtomic<float> pushMidi;
    // 0 or 1: drums on MIDI channel 16 or 10.
    RelaxedAtomic<float> drumChannel;
    std::uint8_t bypass;
    std::uint8_t channelEnabled[channelCount];
    std::uint8_t freezeMeters;
    std::uint8_t hideParameters;
    unsigned char chunkImage[chunkSize];
    LockableObject lock;
    RelaxedAtomic<double> lastLeft;
    RelaxedAtomic<double> lastRight;
    RelaxedAtomic<double> load;
    RelaxedAtomic<std::uint32_t> unrendered;
    // The engine's program per channel, copied under the lock whenever the
    // engine may have changed one, for the host's name queries without it.
    RelaxedAtomic<std::int32_t> programs[channelCount];
    // What the host was last told per channel.
    RelaxedAtomic<std::int32_t> currentPrograms[channelCount];
    // Set for the channels whose names moved with the drum channel, until the
    // host asks for their program again.
    RelaxedAtomic<bool> namesChanged[channelCount];
};

#endif
