// Construction, the lifecycle requests, channel enables, the meters, the
// render-load measurement and the program names per channel.
#include "instrument.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "cpu_timer.h"
#include "field_text.h"

namespace {

// The engine takes whole frames per second; a host rate that is not a number
// or beyond 32 bits must not reach an undefined conversion.
int32_t truncatedRate(float rate) {
    // NaN fails both range comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(rate)) return 0;
    // The limit is 2^31, which a float holds exactly; the largest int32_t, one less, would round
    // up to it.
    if (rate >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (rate <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rate);
}

// Holds two 16-bit samples per frame, zeroed: 512 frames take 1024 samples. A count out of range
// or a failed allocation gives null, which errorText reports.
std::int16_t *allocateRenderBuffer(std::int32_t frames) {
    if (frames <= 0 || frames > Instrument::maxBlockFrames) return nullptr;
    return new (std::nothrow) std::int16_t[static_cast<std::size_t>(frames) * 2]();
}

}  // namespace

Instrument::Instrument(InstrumentNotifications *notifications) : notifications(notifications) {
    // The engine first: the settings select its drum channel.
    initSynth();
    initializeSettings(false);
    std::memset(chunkImage, 0, sizeof chunkImage);
    lastLeft = 0.0;
    lastRight = 0.0;
    load = 0.0;
    initBuffer();
}

Instrument::~Instrument() { clearBuffer(); }

// Puts every setting back to its default under the lock. With suspendAfterwards, suspend takes the
// same lock again, so the lock must be re-entrant.
void Instrument::initializeSettings(bool suspendAfterwards) {
    LockHold hold(lock);
    copyText(name, "Default", sizeof name);
    volume = parameterInfo(volumeIndex).defaultValue;
    volumeDisplay = parameterInfo(volumeDisplayIndex).defaultValue;
    transpose = semitonesFromNormalised(parameterInfo(transposeIndex).defaultValue);
    pushMidi = parameterInfo(pushMidiIndex).defaultValue;
    selectDrumChannel(isOn(parameterInfo(drumChannelIndex).defaultValue));
    bypass = 0;
    std::memset(channelEnabled, 1, sizeof channelEnabled);
    freezeMeters = 0;
    hideParameters = 0;
    if (suspendAfterwards) suspend();
}

// Empties both queues before silencing the engine, so nothing queued before the switch-off plays
// after a later resume.
void Instrument::suspend() {
    LockHold hold(lock);
    eventQueue.Flush(true);
    automationQueue.Flush(true);
    synthAllNotesOff(&synth);
}

void Instrument::resume() {
    LockHold hold(lock);
    if (notifications != nullptr) notifications->switchingOn();
    synthReset(&synth);
    // The reset can change the engine's programs, so the published copies are refreshed after it.
    publishPrograms();
}

void Instrument::setSampleRate(float newRate) {
    LockHold hold(lock);
    rate = newRate;
    // The engine receives its rate only at initialisation, so a new rate means initialising it
    // again.
    initSynth();
}

void Instrument::setBlockSize(std::int32_t frames) {
    LockHold hold(lock);
    // Must run before blockFrames changes: clearBuffer wipes by the old frame count, and a larger
    // new one would write past the end of the allocation.
    clearBuffer();
    blockFrames = frames;
    initBuffer();
}

void Instrument::initSynth() {
    synthInit(&synth, truncatedRate(rate));
    applyDrumChannel();
}

std::int32_t Instrument::hostDrumChannel() const {
    return isOn(drumChannel) ? GENERAL_MIDI_DRUM_CHANNEL : DRUM_CHANNEL;
}

void Instrument::selectDrumChannel(bool onTen) {
    // Compared before drumChannel is overwritten; choosing the current channel again marks no
    // names as changed.
    const bool moves = onTen != isOn(drumChannel);
    drumChannel = onTen ? 1.0f : 0.0f;
    applyDrumChannel();
    if (moves) {
        // The kit's name moves between the two channels.
        namesChanged[GENERAL_MIDI_DRUM_CHANNEL] = true;
        namesChanged[DRUM_CHANNEL] = true;
    }
}

void Instrument::applyDrumChannel() {
    const std::int32_t channel = hostDrumChannel();
    // The engine's choice survives its resets but not its initialisation.
    synthSetDrumChannel(&synth, channel);
    publishPrograms();
}

// Copies the engine's programs into the array that hasProgramChanged compares with the last
// reported ones.
void Instrument::publishPrograms() {
    for (int channel = 0; channel < channelCount; ++channel) programs[channel] = synthCurrentProgram(&synth, channel);
}

void Instrument::initBuffer() { renderBuffer = allocateRenderBuffer(blockFrames); }

void Instrument::clearBuffer() {
    if (renderBuffer == nullptr) return;
    std::memset(renderBuffer, 0, static_cast<std::size_t>(blockFrames) * 2 * sizeof *renderBuffer);
    delete[] renderBuffer;
    renderBuffer = nullptr;
}

void Instrument::hardReset() {
    LockHold hold(lock);
    clearBuffer();
    initSynth();
    initBuffer();
}

std::int32_t Instrument::zeroRenderBuffer() {
    LockHold hold(lock);
    if (renderBuffer == nullptr) return 0;
    std::memset(renderBuffer, 0, static_cast<std::size_t>(blockFrames) * 2 * sizeof *renderBuffer);
    return 1;
}

const char *Instrument::errorText() const { return renderBuffer == nullptr ? "Error initializing buffer.\n" : nullptr; }

void Instrument::enableChannel(int channel, bool enabled) {
    LockHold hold(lock);
    // Wraps any number into 0 to 15, so 16 means channel 0.
    const int index = channel & 15;
    // Only the step from enabled to disabled sends the messages; disabling a channel twice sends
    // them once.
    if (channelEnabled[index] == 1 && !enabled) {
        // Sent while the channel still passes: sustain off, all notes off,
        // reset controllers, pitch bend centred.
        const char status = static_cast<char>(0xB0 + index);
        // The pitch bend's data bytes are low then high: 64 * 128 + 0 = 8192, the middle of the
        // range.
        const char messages[4][3] = {
            {status, 64, 0},
            {status, 123, 0},
            {status, 121, 0},
            {static_cast<char>(0xE0 + index), 0, 64},
        };
        for (const auto &message : messages) playMidi(message);
    }
    channelEnabled[index] = enabled ? 1 : 0;
}

void Instrument::setFreezeMeters(bool state) {
    LockHold hold(lock);
    freezeMeters = state ? 1 : 0;
}

void Instrument::setHideParameters(bool state) {
    LockHold hold(lock);
    hideParameters = state ? 1 : 0;
}

int Instrument::activeVoices() { return synthActiveVoiceCount(&synth); }

float Instrument::vu() const {
    if (bypass) return 0.0f;
    // The channels are averaged before the sign is dropped, so 0.5 and -0.5 read as 0.
    return static_cast<float>(std::fabs((lastLeft + lastRight) * 0.5));
}

void Instrument::measureLoad(double startCount, double endCount, std::int32_t frames) {
    // No frames, no real-time length to compare with: the last load stands.
    if (frames <= 0) return;
    const double seconds = (endCount - startCount) / GetCPUFrequency();
    // Render time as a percentage of the block's playing time: 512 frames at 44100 last about 11.6
    // ms, so 2.9 ms of work gives about 25.
    load = seconds / (frames * (1.0 / rate)) * 100.0;
}

// Returns the number of programs on the channel, or 0 with entry left untouched when the channel
// or program is out of range.
int Instrument::programEntry(std::int32_t channel, std::int32_t program, ProgramEntry &entry) const {
    if (!isChannel(channel) || !isProgram(program)) return 0;
    const bool drums = channel == hostDrumChannel();
    entry = programEntryOn(drums, program);
    return programCountOn(drums);
}

int Instrument::categoryName(std::int32_t channel, std::int32_t category, const char *&categoryText) const {
    if (!isChannel(channel)) return 0;
    const bool drums = channel == hostDrumChannel();
    categoryText = categoryNameOn(drums, category);
    return categoryCountOn(drums);
}

// Remembers what was reported and clears the name mark, so hasProgramChanged stays false until
// something changes again. The channel indexes the arrays unchecked and must be in range.
std::int32_t Instrument::reportCurrentProgram(std::int32_t channel) {
    const std::int32_t program = programs[channel];
    currentPrograms[channel] = program;
    namesChanged[channel] = false;
    return program;
}

bool Instrument::hasProgramChanged(std::int32_t channel) const {
    // The mark is needed because moving the drums changes a channel's names even when its program
    // number stays the same.
    return namesChanged[channel] || programs[channel] != currentPrograms[channel];
}
