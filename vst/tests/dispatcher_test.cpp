// The base dispatcher's argument mapping, seen from a minimal derived effect.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio_effect.h"
#include "plugin_entry.h"

namespace {

// One recorded call into the host. The pointer is kept as an address only, so compare it rather
// than read through it once the caller's buffer may be gone.
struct HostCall {
    VstInt32 opcode;
    VstIntPtr value;
    void *ptr;
};

// Shared by all tests here and never emptied between them, so a test that inspects the log from
// its start clears it first.
std::vector<HostCall> hostCalls;
VstIntPtr hostVersion = 2400;

VstIntPtr VSTCALLBACK recordingHost(AEffect *, VstInt32 opcode, VstInt32, VstIntPtr value, void *ptr, float) {
    hostCalls.push_back({opcode, value, ptr});
    switch (opcode) {
    case audioMasterVersion: return hostVersion;
    case audioMasterGetVendorString: std::strcpy(static_cast<char *>(ptr), "Host Vendor"); return 1;
    // Any text but "yes" gets -1, not 0, so a wrapper that tests for non-zero can be told from one
    // that tests for a positive answer.
    case audioMasterCanDo: return std::strcmp(static_cast<char *>(ptr), "yes") == 0 ? 1 : -1;
    case audioMasterProcessEvents: return 1;
    default: return 0;
    }
}

// Its overrides store what the dispatcher passed them, and the tests read those fields back. The
// optional flag lets a test see the destructor run after the object itself is gone.
class ProbeEffect : public AudioEffectX {
public:
    explicit ProbeEffect(audioMasterCallback host, bool *destroyed = nullptr)
        : AudioEffectX(host, 1, 3), destroyed(destroyed) {
        isSynth(true);
        canDoubleReplacing(true);
    }
    ~ProbeEffect() override {
        if (destroyed != nullptr) *destroyed = true;
    }
    void processReplacing(float **, float **, VstInt32 frames) override { replacingFrames = frames; }
    void process(float **, float **, VstInt32 frames) override { accumulatingFrames = frames; }
    VstInt32 setChunk(void *data, VstInt32 byteSize, bool isPreset) override {
        chunkData = data;
        chunkSize = byteSize;
        chunkIsPreset = isPreset;
        return 1;
    }
    // Leaves the text buffer untouched; only the order of the two numbers matters here.
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char *) override {
        indexedCategory = category;
        indexedIndex = index;
        return true;
    }
    VstIntPtr canDo(char *) override { return kCockosCanDoYes; }
    float getVu() override { return 0.5f; }

    bool *destroyed;
    VstInt32 replacingFrames = 0, accumulatingFrames = 0;
    void *chunkData = nullptr;
    VstInt32 chunkSize = 0;
    bool chunkIsPreset = false;
    VstInt32 indexedCategory = -1, indexedIndex = -1;
};

// Calls through the record's function pointer, as a host does, so the static entry and its way
// back to the object are exercised too.
VstIntPtr dispatch(AEffect *effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void *ptr = nullptr,
                   float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

TEST(Dispatcher, MapsArgumentsAsHostsSendThem) {
    ProbeEffect probe(recordingHost);
    AEffect *effect = probe.getAeffect();
    char data[4];
    // The index carries the preset flag and the value carries the byte count.
    EXPECT_EQ(dispatch(effect, effSetChunk, 1, 64, data), 1);
    EXPECT_EQ(probe.chunkData, data);
    EXPECT_EQ(probe.chunkSize, 64);
    EXPECT_TRUE(probe.chunkIsPreset);
    // A byte count beyond 32 bits saturates instead of wrapping to a small one.
    dispatch(effect, effSetChunk, 0, static_cast<VstIntPtr>(sizeof(void *) == 8 ? 0x100000040LL : 0x7FFFFFFF), data);
    // On 64-bit targets 0x100000040 cut to its low 32 bits would be 0x40, the same 64 as the first
    // call, so only saturation gives this result.
    EXPECT_EQ(probe.chunkSize, 0x7FFFFFFF);

    // The request has the program index in index and the category in value, the reverse of the
    // method's parameter order.
    EXPECT_EQ(dispatch(effect, effGetProgramNameIndexed, 2, 5, data), 1);
    EXPECT_EQ(probe.indexedCategory, 5);
    EXPECT_EQ(probe.indexedIndex, 2);

    // The float answer is scaled to an integer: 0.5 * 32767 = 16383.5, truncated to 16383.
    EXPECT_EQ(dispatch(effect, effGetVu), 16383);
    EXPECT_EQ(dispatch(effect, effGetVstVersion), 2400);
    EXPECT_EQ(dispatch(effect, effIdentify), 0x4E764566);
    EXPECT_EQ(static_cast<std::uintptr_t>(dispatch(effect, effCanDo, 0, 0, data)), std::uintptr_t{0xBEEF0000u});
    // The probe is built with 3 parameters, so index 2 is the last valid one and 3 is refused.
    EXPECT_EQ(dispatch(effect, effCanBeAutomated, 2), 1);
    EXPECT_EQ(dispatch(effect, effCanBeAutomated, 3), 0);
    EXPECT_EQ(dispatch(effect, effSetProcessPrecision, 0, kVstProcessPrecision64), 1);
    EXPECT_EQ(dispatch(effect, effSetTotalSampleToProcess, 0, 777), 777);
    EXPECT_EQ(dispatch(effect, 12345), 0);
}

TEST(Dispatcher, KeepsTheAccumulatingAndReplacingSlotsApart) {
    ProbeEffect probe(recordingHost);
    AEffect *effect = probe.getAeffect();
    ASSERT_NE(effect->process, nullptr);
    ASSERT_NE(effect->processReplacing, nullptr);
    // Different frame counts, 7 and 9, then show which override each slot reaches; swapped slots
    // would pass the pointer check but fail those.
    EXPECT_NE(reinterpret_cast<void *>(effect->process), reinterpret_cast<void *>(effect->processReplacing));
    effect->processReplacing(effect, nullptr, nullptr, 7);
    effect->process(effect, nullptr, nullptr, 9);
    EXPECT_EQ(probe.replacingFrames, 7);
    EXPECT_EQ(probe.accumulatingFrames, 9);
    EXPECT_EQ(effect->resvd1, 0);
    EXPECT_EQ(effect->resvd2, 0);
}

TEST(Dispatcher, CloseDestroysTheInstance) {
    bool destroyed = false;
    // Must come from new, because effClose deletes the object; a local one would be destroyed a
    // second time at scope exit. The flag lives on the test's stack and outlasts it.
    auto *probe = new ProbeEffect(recordingHost, &destroyed);
    EXPECT_EQ(dispatch(probe->getAeffect(), effClose), 1);
    EXPECT_TRUE(destroyed);
}

TEST(HostCallbacks, WrapTheHostsAnswers) {
    hostCalls.clear();
    ProbeEffect probe(recordingHost);
    EXPECT_TRUE(probe.canHostDo("yes"));
    EXPECT_TRUE(probe.canHostDo("no")) << "any non-zero answer counts as yes";
    EXPECT_EQ(probe.getMasterVersion(), 2400);
    char vendor[64] = {};
    EXPECT_TRUE(probe.getHostVendorString(vendor));
    EXPECT_STREQ(vendor, "Host Vendor");
    VstEvents events{};
    EXPECT_TRUE(probe.sendVstEventsToHost(&events));
    EXPECT_EQ(hostCalls.back().ptr, &events);
    probe.resume();
    // Looks at the newest entry, so resume must make this request as its last call to the host.
    EXPECT_EQ(hostCalls.back().opcode, audioMasterWantMidi);
    EXPECT_EQ(hostCalls.back().value, 1);

    // Without a callback the wrappers must not call through null: they answer false, and 1 for the
    // version.
    ProbeEffect orphan(nullptr);
    EXPECT_FALSE(orphan.canHostDo("yes"));
    EXPECT_EQ(orphan.getMasterVersion(), 1);
}

AudioEffect *createProbe(audioMasterCallback host) { return new ProbeEffect(host); }

TEST(PluginEntry, RefusesHostsThatAnswerNoVersion) {
    hostVersion = 0;
    EXPECT_EQ(createPluginRecord(recordingHost, createProbe), nullptr);
    EXPECT_EQ(createPluginRecord(nullptr, createProbe), nullptr);
    // Restored because the variable outlives this test, and others expect 2400.
    hostVersion = 2400;
    hostCalls.clear();
    AEffect *effect = createPluginRecord(recordingHost, createProbe);
    ASSERT_NE(effect, nullptr);
    // Stops the test here if nothing was logged, since front() on an empty vector is undefined.
    ASSERT_FALSE(hostCalls.empty());
    EXPECT_EQ(hostCalls.front().opcode, audioMasterVersion);
    EXPECT_EQ(effect->magic, kEffectMagic);
    // Frees the instance the factory allocated; the record lives inside it and must not be used
    // afterwards.
    dispatch(effect, effClose);
}

}  // namespace
