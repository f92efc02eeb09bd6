// Operations of the instrument that hosts cannot reach by request: channel
// enables, the settings reset, the hard reset and what open learns.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "quorbell_plugin.h"

namespace {

// Calls the Quorbell object directly instead of through dispatch, with a stub host whose answers
// are fixed. Each test gets a fresh instrument; note and send deliver one event, and render moves
// time on. Unless a test turns parameter 3 off, events wait in a queue until a render, so counting
// active voices after one tells whether a queued or sounding note survived a reset.
VstIntPtr VSTCALLBACK answeringHost(AEffect *, VstInt32 opcode, VstInt32, VstIntPtr, void *ptr, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetVendorString: std::strcpy(static_cast<char *>(ptr), "Vendor"); return 1;
    case audioMasterGetProductString: std::strcpy(static_cast<char *>(ptr), "Product"); return 1;
    case audioMasterGetVendorVersion: return 77;
    case audioMasterCanDo: return std::strcmp(static_cast<char *>(ptr), "receiveVstMidiEvent") == 0 ? 1 : 0;
    default: return 0;
    }
}

class Internals : public testing::Test {
protected:
    Internals() : quorbell(answeringHost) {}

    void render(int frames = 256) {
        // The buffers hold 256 frames, so a larger count must not be passed.
        float left[256], right[256];
        float *outputs[2] = {left, right};
        quorbell.processReplacing(nullptr, outputs, frames);
    }
    void send(std::array<char, 3> bytes) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof event;
        std::memcpy(event.midiData, bytes.data(), 3);
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent *>(&event);
        quorbell.processEvents(&list);
    }
    void note(VstInt32 deltaFrames = 0) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof event;
        event.deltaFrames = deltaFrames;
        event.midiData[0] = static_cast<char>(0x90);
        event.midiData[1] = 60;
        event.midiData[2] = 100;
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent *>(&event);
        quorbell.processEvents(&list);
    }

    Quorbell quorbell;
};

TEST_F(Internals, ChannelNumbersWrapToSixteen) {
    // 17 wraps to 1, and -15 below wraps to 1 as well; the C++ remainder would leave -15 negative,
    // so % 16 alone does not give this result.
    quorbell.enableChannel(17, false);
    for (int channel = 0; channel < 16; ++channel) EXPECT_EQ(quorbell.isChannelEnabled(channel), channel != 1);
    EXPECT_FALSE(quorbell.isChannelEnabled(-15));
    quorbell.enableChannel(1, true);
    EXPECT_TRUE(quorbell.isChannelEnabled(1));
}

TEST_F(Internals, DisablingAnEnabledChannelEndsTheNotesOfEveryChannel) {
    note();
    render();
    ASSERT_EQ(quorbell.getActiveVoices(), 1);
    // The note sounds on channel 0 and channel 5 is the one switched off, yet the voice ends.
    quorbell.enableChannel(5, false);
    EXPECT_EQ(quorbell.getActiveVoices(), 0);
    note();
    render();
    quorbell.enableChannel(5, false);
    EXPECT_EQ(quorbell.getActiveVoices(), 1) << "a channel already off sends nothing";
}

TEST_F(Internals, InitializeSettingsSuspendsOnlyWhenAsked) {
    quorbell.setParameter(0, 0.3f);
    quorbell.setFreezeMeters(true);
    // Offset 10 and no render yet, so this note is still in the queue when the settings are reset.
    note(10);
    quorbell.initializeSettings(false);
    EXPECT_EQ(quorbell.getParameter(0), 1.0f);
    EXPECT_FALSE(quorbell.getFreezeMeters());
    render();
    EXPECT_EQ(quorbell.getActiveVoices(), 1) << "the queued note survives";

    // Now one note is sounding and one is queued; the suspend has to deal with both for the count
    // to reach 0.
    note(10);
    quorbell.initializeSettings(true);
    render();
    EXPECT_EQ(quorbell.getActiveVoices(), 0) << "notes released, the queue emptied";
}

TEST_F(Internals, SettingsAndResetsKeepTheEngineOnTheSelectedDrumChannel) {
    MidiProgramName name{};
    quorbell.setParameter(4, 1.0f);
    // Asking for the current programs acknowledges the kit's move to channel 10, so a change
    // reported after the resets would be one they caused.
    quorbell.getCurrentMidiProgram(9, &name);
    quorbell.getCurrentMidiProgram(15, &name);
    quorbell.setSampleRate(48000.0f);  // reinitialises the engine
    quorbell.hardReset();
    EXPECT_FALSE(quorbell.hasMidiProgramsChanged(9));
    EXPECT_EQ(quorbell.getMidiProgramName(9, &name), 1) << "the kit stays on channel 10";
    // The engine still plays drums there: the drum channel has no program of its own.
    quorbell.setParameter(3, 0.0f);
    // Channels count from 0, so 0xC9 is a program change on channel 10 and 0xCF one on channel 16.
    // Both ask for program 40: index 9 stays at 0 as the drum channel, and index 15 takes it.
    send({static_cast<char>(0xC9), 40, 0});
    send({static_cast<char>(0xCF), 40, 0});
    EXPECT_EQ(quorbell.getCurrentMidiProgram(9, &name), 0);
    EXPECT_EQ(quorbell.getCurrentMidiProgram(15, &name), 40);
    quorbell.initializeSettings(false);
    EXPECT_EQ(quorbell.getParameter(4), 0.0f);
    EXPECT_TRUE(quorbell.hasMidiProgramsChanged(9)) << "the defaults move the kit back to 16";
    EXPECT_EQ(quorbell.getMidiProgramName(15, &name), 1);
}

TEST_F(Internals, HardResetKeepsSettingsAndQueuedEvents) {
    quorbell.setParameter(0, 0.3f);
    quorbell.setHideParameters(true);
    note(10);
    quorbell.hardReset();
    EXPECT_EQ(quorbell.getParameter(0), 0.3f);
    EXPECT_TRUE(quorbell.getHideParameters());
    render();
    EXPECT_EQ(quorbell.getActiveVoices(), 1);
}

TEST_F(Internals, OpenLearnsTheHostAndCloseForgetsIt) {
    quorbell.open();
    // The pointer is used again after close, so it must stay valid there: close clears the record
    // in place.
    const HostInfo *host = quorbell.getHostInfo();
    EXPECT_STREQ(host->hostVendor, "Vendor");
    EXPECT_STREQ(host->hostProduct, "Product");
    EXPECT_EQ(host->hostVendorVersion, 77);
    EXPECT_EQ(host->hostVstVersion, 2400);
    // The stub says yes to receiveVstMidiEvent alone, and that is enough to count.
    EXPECT_EQ(host->hostReceivesEvents, 1);
    quorbell.close();
    EXPECT_EQ(host->hostVendor[0], '\0');
    EXPECT_EQ(host->hostReceivesEvents, 0);
    EXPECT_EQ(quorbell.getNumMidiOutputChannels(), 0);
}

TEST_F(Internals, RenderingMeasuresItsLoad) {
    EXPECT_EQ(quorbell.getCPULoad(), 0.0);
    render();
    EXPECT_GT(quorbell.getCPULoad(), 0.0);
    const double load = quorbell.getCPULoad();
    render(0);
    EXPECT_EQ(quorbell.getCPULoad(), load) << "no frames, no new measurement";
}

TEST_F(Internals, AFreshInstanceIsComplete) {
    // Nothing has been opened or set here, so these are the values the constructor leaves.
    EXPECT_TRUE(quorbell.isComplete());
    EXPECT_FALSE(quorbell.getBypass());
    EXPECT_EQ(quorbell.getSampleRate(), 44100.0f);
    EXPECT_EQ(quorbell.getBlockSize(), 1024);
}

}  // namespace
