// One instance driven from two threads as hosts do: an audio thread handing over
// events and rendering block after block, and a user-interface thread changing
// settings, state, bypass, channels, block size and sample rate at random. Under
// ThreadSanitizer (scripts/test.sh) this also shows the absence of data races.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "dense_stream_events.h"
#include "plugin_host.h"
#include "quorbell_plugin.h"

namespace {

using namespace quorbell::checks;
using quorbell::testing::DenseStreamEvents;

constexpr int32_t getVuRequest = 9;
constexpr int32_t currentMidiProgramRequest = 63;
constexpr int32_t midiProgramsChangedRequest = 65;
constexpr int32_t renderFrames = 64;  // no larger than the smallest block size set
constexpr float untouched = 1000.0f;  // no rendered sample comes near it at volumes up to 1
constexpr int chunkSize = 64;

// The object pointer is read as an AudioEffect first and cast down from there, so the compiler
// applies whatever offset that base has within Quorbell.
Quorbell &instrumentOf(const PluginInstance &plugin) {
    return *static_cast<Quorbell *>(static_cast<AudioEffect *>(plugin.record()->object));
}

enum class BlockOutcome { Written, Unwritten, Partial };

// Every render call writes all of the block, rendered or, when the lock is busy, the
// inputs alone.
template <typename T>
BlockOutcome renderBlock(const PluginInstance &plugin, std::vector<T> &left, std::vector<T> &right) {
    // Both channels start out filled with the marker, so a sample still equal to it afterwards was
    // not written by the render call.
    std::fill(left.begin(), left.end(), T(untouched));
    std::fill(right.begin(), right.end(), T(untouched));
    T *outputs[2] = {left.data(), right.data()};
    if constexpr (std::is_same_v<T, double>) {
        plugin.processDoubleReplacing(nullptr, outputs, renderFrames);
    } else {
        plugin.processReplacing(nullptr, outputs, renderFrames);
    }
    // Counts written samples over both channels: 0 of 128 is Unwritten, 128 is Written, and a
    // number between, such as 64 when one channel was left out, is Partial.
    int touched = 0;
    for (int32_t i = 0; i < renderFrames; ++i) {
        touched += left[size_t(i)] != T(untouched) ? 1 : 0;
        touched += right[size_t(i)] != T(untouched) ? 1 : 0;
    }
    if (touched == 0) return BlockOutcome::Unwritten;
    return touched == 2 * renderFrames ? BlockOutcome::Written : BlockOutcome::Partial;
}

std::vector<unsigned char> chunkOf(const PluginInstance &plugin) {
    void *chunk = nullptr;
    // The plug-in hands back a pointer to its own bytes and their number. They are copied here, so
    // the result does not depend on what later calls do to that memory.
    const intptr_t size = plugin.dispatch(host::GetChunk, 0, 0, &chunk);
    if (size <= 0 || chunk == nullptr) return {};
    const auto *bytes = static_cast<const unsigned char *>(chunk);
    return {bytes, bytes + size};
}

// Builds the 64-byte state by hand: the size marker in bytes 0 to 3, the name in 4 to 27, four
// floats in 28 to 43, bypass in byte 44 and the channel switches in 45 to 60. The last three bytes
// stay zero.
std::vector<unsigned char> chunkWith(const char *name, const float (&parameters)[4], bool bypass,
                                     const bool (&channels)[16]) {
    std::vector<unsigned char> chunk(chunkSize, 0);
    const int32_t marker = chunkSize;
    std::memcpy(chunk.data(), &marker, sizeof marker);
    // Copying at most 23 characters leaves byte 27 zero, so even a cut name ends inside its field.
    std::strncpy(reinterpret_cast<char *>(chunk.data() + 4), name, 23);
    std::memcpy(chunk.data() + 28, parameters, sizeof parameters);
    chunk[44] = bypass ? 1 : 0;
    for (int c = 0; c < 16; ++c) chunk[size_t(45 + c)] = channels[c] ? 1 : 0;
    return chunk;
}

// What the user-interface thread does: the host's settings calls and the getters a
// host's parameter view keeps asking.
class UserInterface {
public:
    // The seed is fixed, so one build makes the same picks in each run; only the interleaving with
    // the audio thread varies. The instance is held by reference and has to outlive this object.
    explicit UserInterface(const PluginInstance &plugin) : plugin_(plugin), random_(20261222) {}

    void step() {
        switch (pick(10)) {
        case 0: plugin_.record()->setParameter(plugin_.record(), int32_t(pick(4)), unit()); break;
        case 1: {
            float parameters[4] = {unit(), unit(), unit(), unit()};
            bool channels[16];
            // Three channels in four are switched on, on average.
            for (bool &channel : channels) channel = pick(4) != 0;
            auto chunk = chunkWith("Thread test", parameters, pick(4) == 0, channels);
            plugin_.dispatch(host::SetChunk, 0, intptr_t(chunk.size()), chunk.data());
            break;
        }
        case 2: {
            const auto chunk = chunkOf(plugin_);
            // A failing ASSERT returns from this step only; the loop that calls step goes on with
            // the next one.
            ASSERT_EQ(chunk.size(), size_t(chunkSize));
            int32_t marker;
            std::memcpy(&marker, chunk.data(), sizeof marker);
            EXPECT_EQ(marker, chunkSize);
            // Byte 27 is the last of the name field and has to be the terminator, whatever chunk
            // was loaded before.
            EXPECT_EQ(chunk[27], 0);
            break;
        }
        case 3: plugin_.dispatch(host::SetBypass, 0, intptr_t(pick(3) == 0)); break;
        case 4: instrumentOf(plugin_).enableChannel(int(pick(16)), pick(2) == 0); break;
        case 5: {
            // No size here may be smaller than renderFrames, because the audio thread keeps
            // rendering 64 frames while the size changes.
            static constexpr int32_t sizes[] = {64, 128, 512, 1024};
            plugin_.dispatch(host::SetBlockSize, 0, sizes[pick(4)]);
            break;
        }
        case 6: {
            static constexpr float rates[] = {22050.0f, 44100.0f, 48000.0f};
            plugin_.dispatch(host::SetSampleRate, 0, 0, nullptr, rates[pick(3)]);
            break;
        }
        case 7: {
            char text[16];
            const int32_t index = int32_t(pick(4));
            const float value = plugin_.record()->getParameter(plugin_.record(), index);
            EXPECT_TRUE(std::isfinite(value));
            plugin_.dispatch(host::GetParamDisplay, index, 0, text);
            plugin_.dispatch(getVuRequest);
            unsigned char program[80] = {};
            plugin_.dispatch(currentMidiProgramRequest, int32_t(pick(16)), 0, program);
            plugin_.dispatch(midiProgramsChangedRequest, int32_t(pick(16)));
            break;
        }
        case 8:  // transport stop and start
            plugin_.dispatch(host::MainsChanged, 0, 0);
            plugin_.dispatch(host::MainsChanged, 0, 1);
            break;
        case 9:  // back to sample-accurate mode, which the chunks keep leaving
            plugin_.record()->setParameter(plugin_.record(), 3, 1.0f);
            break;
        }
    }

private:
    unsigned pick(unsigned count) { return unsigned(random_() % count); }
    // Steps of 0.001 from 0 to 1, both ends included.
    float unit() { return float(random_() % 1001) / 1000.0f; }

    const PluginInstance &plugin_;
    std::mt19937 random_;
};

TEST(PluginThreads, AudioAndUserInterfaceThreadsShareOneInstance) {
    PluginInstance plugin;
    ASSERT_TRUE(plugin.valid());
    plugin.start(44100.0f, 512);

    std::atomic<bool> interfaceDone{false};
    // Plain counters are enough: only the audio thread writes them, and the test reads them after
    // join.
    long written = 0, unwritten = 0, partial = 0, outOfRange = 0;
    std::thread audio([&] {
        DenseStreamEvents events(renderFrames);
        std::vector<float> left(renderFrames), right(renderFrames);
        std::vector<double> leftDouble(renderFrames), rightDouble(renderFrames);
        // Bounded: at least 2000 blocks, and on until the other thread is done.
        for (unsigned block = 0; block < 2000 || (!interfaceDone && block < 1000000); ++block) {
            // The list points into the events object and lasts until the next forBlock, so each
            // block's events are handed over just before that block is rendered.
            plugin.dispatch(host::ProcessEvents, 0, 0, events.forBlock(block));
            const BlockOutcome outcome =
                block % 2 ? renderBlock(plugin, left, right) : renderBlock(plugin, leftDouble, rightDouble);
            if (outcome == BlockOutcome::Written) ++written;
            if (outcome == BlockOutcome::Unwritten) ++unwritten;
            if (outcome == BlockOutcome::Partial) ++partial;
            // Only fully written blocks are checked for range, since the marker of 1000 left in
            // any other block would count as a sample out of range as well. Odd blocks are in the
            // float buffers, even ones in the double buffers.
            for (int32_t i = 0; i < renderFrames && outcome == BlockOutcome::Written; ++i) {
                const double l = block % 2 ? left[size_t(i)] : leftDouble[size_t(i)];
                const double r = block % 2 ? right[size_t(i)] : rightDouble[size_t(i)];
                outOfRange += std::fabs(l) > 1.0 || std::fabs(r) > 1.0 ? 1 : 0;
            }
        }
    });
    UserInterface interface(plugin);
    for (int i = 0; i < 1500; ++i) interface.step();
    // Set after the last step, so the audio thread renders alongside all 1500 steps unless it
    // reaches its upper limit of blocks first.
    interfaceDone = true;
    audio.join();

    EXPECT_EQ(partial, 0);
    EXPECT_EQ(unwritten, 0);
    EXPECT_EQ(outOfRange, 0);
    std::printf("blocks %ld, passed through while the lock was busy %u\n", written,
                instrumentOf(plugin).getUnrenderedBlocks());

    // Consistent afterwards: a chunk loads and reads back byte for byte, and a note sounds.
    const float parameters[4] = {0.5f, 0.0f, 0.5f, 1.0f};
    bool channels[16];
    std::fill(std::begin(channels), std::end(channels), true);
    auto chunk = chunkWith("Final", parameters, false, channels);
    plugin.dispatch(host::SetChunk, 0, chunkSize, chunk.data());
    // The whole vector is compared, so the three spare bytes at the end have to come back as zero
    // too.
    EXPECT_EQ(chunkOf(plugin), chunk);
    host::MidiEvent note;
    note.midiData[0] = 0x90;
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    EventList list(1);
    list.add(&note);
    plugin.dispatch(host::ProcessEvents, 0, 0, list.data());
    std::vector<float> left(renderFrames), right(renderFrames);
    float loudest = 0.0f;
    // 40 blocks are 2560 frames: about 53 ms at 48000 Hz and 116 ms at 22050 Hz, whichever rate
    // the random steps set last.
    for (int block = 0; block < 40; ++block) {
        ASSERT_EQ(renderBlock(plugin, left, right), BlockOutcome::Written);
        for (float sample : left) loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_GT(loudest, 0.01f);
    EXPECT_LE(loudest, 0.5f);
}

// The audio thread plays a held note block after block while the user-interface
// thread repeats one request; the count of blocks the render could not play and
// passed the inputs through instead.
template <typename Request>
long blocksSkippedWhile(Request request) {
    PluginInstance plugin;
    // An EXPECT, because ASSERT returns without a value and so cannot be used in a function that
    // returns a count.
    EXPECT_TRUE(plugin.valid());
    plugin.start(44100.0f, 512);
    host::MidiEvent note;
    note.midiData[0] = 0x90;
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    EventList list(1);
    list.add(&note);
    // The note is handed over before the second thread starts and gets no note-off, so it is held
    // for all the blocks.
    plugin.dispatch(host::ProcessEvents, 0, 0, list.data());

    std::atomic<bool> audioDone{false};
    std::thread interface([&] {
        // Here the roles are swapped: the new thread makes the requests and the calling thread
        // renders. The counter i lets a request vary its values from call to call.
        for (unsigned i = 0; !audioDone; ++i) request(plugin, i);
    });
    long unwritten = 0;
    std::vector<float> left(renderFrames), right(renderFrames);
    // Partly written blocks count as unwritten here.
    for (int block = 0; block < 3000; ++block) unwritten += renderBlock(plugin, left, right) != BlockOutcome::Written;
    audioDone = true;
    interface.join();
    EXPECT_EQ(unwritten, 0);
    // The plug-in's own count of passed-through blocks. It is separate from the check above,
    // because a block passed through is still fully written.
    return long(instrumentOf(plugin).getUnrenderedBlocks());
}

TEST(PluginThreads, VolumeChangesNeverCostABlock) {
    const long skipped = blocksSkippedWhile([](const PluginInstance &plugin, unsigned i) {
        // Alternates between parameters 0 and 1 with values from 0.5 to 0.995: i = 150 sets
        // parameter 0 to 0.5 + 50 / 200 = 0.75.
        plugin.record()->setParameter(plugin.record(), i % 2, 0.5f + float(i % 100) / 200.0f);
    });
    std::printf("blocks skipped while Volume changes: %ld of 3000\n", skipped);
    EXPECT_EQ(skipped, 0);
}

TEST(PluginThreads, ChunkLoadsLeaveNoBlockUnwritten) {
    const long skipped = blocksSkippedWhile([](const PluginInstance &plugin, unsigned i) {
        const float parameters[4] = {0.5f + float(i % 100) / 200.0f, 0.0f, 0.5f, 1.0f};
        bool channels[16];
        std::fill(std::begin(channels), std::end(channels), true);
        auto chunk = chunkWith("Loaded", parameters, false, channels);
        plugin.dispatch(host::SetChunk, 0, chunkSize, chunk.data());
    });
    // How many blocks are skipped depends on timing, so the number is printed and not checked.
    // What has to hold, that each block is written, is checked inside blocksSkippedWhile.
    std::printf("blocks skipped while chunks load: %ld of 3000\n", skipped);
}

// The lock held on the user-interface thread: resume calls the host back (it asks for
// MIDI) while it holds the lock, and the test host keeps it there until the audio
// thread's render call has returned.
struct LockHeldByInterface {
    // Set from within the callback, so the audio thread starts its render call only once the lock
    // is taken.
    std::atomic<bool> holding{false};
    std::atomic<bool> renderReturned{false};
    std::atomic<bool> timedOut{false};
    // Not atomic: it is written before the hook is installed and the audio thread started, and
    // stays unchanged while they run.
    std::thread::id interfaceThread;
};
// Global because the hook is a plain function pointer and cannot carry captured state.
LockHeldByInterface lockHeld;

void holdWhileAskingForMidi(int32_t opcode) {
    constexpr int32_t wantMidi = 6;
    // Requests with other opcodes or from other threads go straight through; only the interface
    // thread may be kept waiting here.
    if (opcode != wantMidi || std::this_thread::get_id() != lockHeld.interfaceThread) return;
    lockHeld.holding = true;
    // If the render call did wait for the lock, the two threads would wait for each other for
    // ever. The deadline lets go of the lock after 20 seconds and turns that into a failed check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!lockHeld.renderReturned) {
        if (std::chrono::steady_clock::now() > deadline) {
            lockHeld.timedOut = true;
            return;
        }
        std::this_thread::yield();
    }
}

TEST(PluginThreads, RenderPassesTheInputsThroughInsteadOfWaitingForABusyLock) {
    PluginInstance plugin;
    ASSERT_TRUE(plugin.valid());
    plugin.start(44100.0f, 512);
    std::vector<float> left(renderFrames), right(renderFrames);
    // A block rendered with the lock free, so that the count of exactly 1 below can be put down to
    // the held lock.
    ASSERT_EQ(renderBlock(plugin, left, right), BlockOutcome::Written);

    lockHeld.interfaceThread = std::this_thread::get_id();
    hostBehaviour().onRequest = holdWhileAskingForMidi;
    BlockOutcome whileHeld = BlockOutcome::Unwritten;
    std::thread audio([&] {
        while (!lockHeld.holding) std::this_thread::yield();
        whileHeld = renderBlock(plugin, left, right);
        lockHeld.renderReturned = true;
    });
    // Resumes the plug-in on this thread. The call comes back only after the audio thread's render
    // has returned or the deadline has passed, and the buffers belong to the audio thread until
    // join.
    plugin.dispatch(host::MainsChanged, 0, 1);
    audio.join();
    // The hook serves the whole process, so it is removed before anything else calls the host.
    hostBehaviour().onRequest = nullptr;

    EXPECT_FALSE(lockHeld.timedOut) << "the render call waited for the lock";
    EXPECT_EQ(whileHeld, BlockOutcome::Written) << "silence without inputs";
    // The render call was given no inputs, so passing them through writes zeros over the marker.
    EXPECT_EQ(left, std::vector<float>(renderFrames, 0.0f));
    EXPECT_EQ(instrumentOf(plugin).getUnrenderedBlocks(), 1u);
    // With the lock free again the next block is rendered, and the count stays at 1.
    EXPECT_EQ(renderBlock(plugin, left, right), BlockOutcome::Written);
    EXPECT_EQ(instrumentOf(plugin).getUnrenderedBlocks(), 1u);
}

}  // namespace
