// A VST 2.4 host of the tests' own: it loads the built plug-in library with
// the platform loader, finds an entry point and drives the instance only
// through the binary interface. The records are declared here from the
// host's side, so a layout or request-number mistake in the plug-in's own
// declarations fails a test instead of being shared by both sides.
#ifndef QUORBELL_PLUGIN_TESTS_TEST_HOST_H
#define QUORBELL_PLUGIN_TESTS_TEST_HOST_H

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_side.h"

namespace host {

// The host's list: a count, a reserved word and as many pointers as needed.
struct EventList {
    std::vector<unsigned char> storage;
    void add(void *event);
    void *data() { return storage.data(); }
    int32_t count() const;
    EventList();
};

// What the host answers and what it was told; one host per test process.
struct HostState {
    intptr_t version = 2400;
    std::set<std::string> capabilities;  // canDo texts answered 1
    intptr_t otherCanDoAnswer = 0;       // the answer to every other text
    std::vector<void *> eventListsReceived;
    std::vector<std::vector<MidiEvent>> midiReceived;
    int wantMidiCalls = 0;
    // Called on every callback after it is recorded (before answering).
    std::function<void(int32_t opcode)> onCall;
};

HostState &state();
void resetState();

// The module's path, compiled in by the build.
void *library();
EntryPoint entryPoint(const char *name);

class Plugin {
public:
    // Creates an instance through the named entry point; record() is null
    // when the plug-in refused.
    explicit Plugin(const char *entryName = "VSTPluginMain");
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    Record *record() const { return instance; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void *ptr = nullptr,
                      float opt = 0.0f) const;
    void close();

    void setParameter(int32_t index, float value) const { instance->setParameter(instance, index, value); }
    float getParameter(int32_t index) const { return instance->getParameter(instance, index); }
    std::string text(int32_t opcode, int32_t index = 0) const;
    intptr_t sendEvents(EventList &list) const { return dispatch(ProcessEvents, 0, 0, list.data()); }
    intptr_t sendMidi(unsigned char status, unsigned char data1, unsigned char data2, int32_t deltaFrames = 0) const;
    std::vector<unsigned char> chunk() const;
    intptr_t setChunk(std::vector<unsigned char> bytes) const;

private:
    Record *instance = nullptr;
};

// Keeps the instance lock held by a second thread: the thread makes a
// request that calls the host back while holding the lock, and the host's
// callback waits there until this object goes.
class HeldLock {
public:
    HeldLock(int32_t callbackOpcode, std::function<void()> lockedRequest);
    ~HeldLock();
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool mayLeave = false;
    std::thread holder;
};

// Two channels of T for each side of a render call.
template <typename T>
struct StereoBuffers {
    std::vector<T> left, right, inLeft, inRight;
    T *inputs[2];
    T *outputs[2];
    explicit StereoBuffers(int frames, T outputFill = T(0), T inputFill = T(0))
        : left(frames, outputFill),
          right(frames, outputFill),
          inLeft(frames, inputFill),
          inRight(frames, inputFill),
          inputs{inLeft.data(), inRight.data()},
          outputs{left.data(), right.data()} {}
};

// Renders frames through processReplacing with silent inputs; left channel.
std::vector<float> renderLeft(const Plugin &plugin, int frames);
// Sound is anything well beyond a few 16-bit steps, the most a note's dying
// tail or the output's high-pass settling leaves.
constexpr float idleLevel = 64.0f / 32768.0f;
// Index of the first sample whose magnitude exceeds the threshold, or -1.
int firstSound(const std::vector<float> &samples, float threshold = idleLevel);
// Largest distance of any sample from the value.
template <typename T>
double largestDeviation(const std::vector<T> &samples, double value) {
    double largest = 0.0;
    for (T sample : samples) {
        const double deviation = static_cast<double>(sample) > value ? static_cast<double>(sample) - value
                                                                     : value - static_cast<double>(sample);
        if (deviation > largest) largest = deviation;
    }
    return largest;
}

}  // namespace host

#endif
