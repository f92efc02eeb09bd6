// Plug-in base classes: they own the plug-in record, turn host requests into
// virtual operations and wrap the calls back into the host. Nothing here
// knows what instrument or effect derives from them.
#ifndef QUORBELL_VST_AUDIO_EFFECT_H
#define QUORBELL_VST_AUDIO_EFFECT_H

#include "vst2.h"

// The object and the record the host sees share one lifetime: the record is a member and points
// back to the object. A derived class must supply processReplacing; the other operations have
// defaults.
class AudioEffect {
public:
    // The base's sample rate and block size until the host sets others.
    static constexpr float defaultSampleRate = 44100.0f;
    static constexpr VstInt32 defaultBlockSize = 1024;

    // The host callback may be null; calls to the host then answer 0. Both counts are copied into
    // the record and also kept as members for range checks.
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // A copy's record would still point to the original object, so host calls made through it
    // would reach the wrong instance.
    AudioEffect(const AudioEffect &) = delete;
    AudioEffect &operator=(const AudioEffect &) = delete;
    // Has to be virtual because the base dispatcher deletes the object through a base pointer when
    // the host closes it.
    virtual ~AudioEffect();

    // This is the pointer to hand to the host. It stays valid until the instance is deleted, which
    // a close request does.
    AEffect *getAeffect() { return &cEffect; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }
    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }
    // Read from the record itself, so these always match what the host sees.
    VstInt32 getNumInputs() const { return cEffect.numInputs; }
    VstInt32 getNumOutputs() const { return cEffect.numOutputs; }

    // One host request. effClose deletes the instance before returning.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void *ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    // Overrides should store the rate or call this version, or getSampleRate() will keep reporting
    // the old one. The same holds for the block size below.
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 frames) { blockSize = frames; }
    // Writes its result over the output buffers. The host's call reaches this directly from the
    // entry function, without passing through the dispatcher.
    virtual void processReplacing(float **inputs, float **outputs, VstInt32 sampleFrames) = 0;
    // The default writes nothing, so override it together with switching on canDoubleReplacing.
    virtual void processDoubleReplacing(double **inputs, double **outputs, VstInt32 sampleFrames);
    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(VstInt32 program);
    virtual void setProgramName(char *name);
    virtual void getProgramName(char *name);
    virtual void getParameterLabel(VstInt32 index, char *label);
    virtual void getParameterDisplay(VstInt32 index, char *text);
    virtual void getParameterName(VstInt32 index, char *text);
    // The return value is a byte count, and the data pointer is an output. The host reads the
    // memory after the call returns, so it must outlive the call and cannot be a local buffer.
    virtual VstInt32 getChunk(void **data, bool isPreset);
    virtual VstInt32 setChunk(void *data, VstInt32 byteSize, bool isPreset);
    // The deprecated accumulating call; the record keeps it in its own slot.
    virtual void process(float **inputs, float **outputs, VstInt32 sampleFrames);
    virtual float getVu() { return 0.0f; }

    virtual void float2string(float value, char *text, VstInt32 maxLen);
    virtual void dB2string(float value, char *text, VstInt32 maxLen);
    virtual void int2string(VstInt32 value, char *text, VstInt32 maxLen);

protected:
    // These setters only write to the record and send the host no notice, so they fit best in a
    // derived constructor, before the host reads the record.
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }
    void hasVu(bool state) { setFlag(effFlagsHasVu, state); }
    void hasClip(bool state) { setFlag(effFlagsHasClip, state); }
    void canMono(bool state) { setFlag(effFlagsCanMono, state); }
    void setFlag(VstInt32 flag, bool state);
    // True if any bit of the argument is set, so pass one flag at a time to test for a particular
    // ability.
    bool hasFlag(VstInt32 flag) const { return (cEffect.flags & flag) != 0; }

    // Calls the host; 0 when there is no host callback.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void *ptr, float opt);

    float sampleRate = defaultSampleRate;
    VstInt32 blockSize = defaultBlockSize;
    // Fixed by the constructor and used for range checks. Changing the record's own counts later
    // would not change these.
    VstInt32 numPrograms;
    VstInt32 numParams;
    // Stays within 0 to numPrograms - 1 when set through the base setProgram; it is 0 even if
    // there are no programs.
    VstInt32 curProgram = 0;
    audioMasterCallback audioMaster;
    // Held by value, so its address is stable for the life of the object and no separate release
    // is needed.
    AEffect cEffect;
};

// Adds the later requests: MIDI events, names, pin properties and processing precision, together
// with typed wrappers for questions to the host. An instrument normally derives from this class,
// calls isSynth(true) and overrides processEvents.
class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    // Overrides should pass the opcodes they do not handle to this version, which in turn passes
    // its own unknown ones to the base.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void *ptr, float opt) override;

    // An instrument tells the host it wants MIDI on every switch-on: some
    // hosts send events only after that call.
    void resume() override;

    virtual bool string2parameter(VstInt32 index, char *text);
    virtual bool getParameterProperties(VstInt32 index, VstParameterProperties *properties);
    // The category arrives in the request's value and the program in its index, the reverse of
    // what the argument order might suggest.
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char *text);
    virtual bool getInputProperties(VstInt32 index, VstPinProperties *properties);
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties *properties);
    virtual bool setBypass(bool onOff);
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }
    virtual VstInt32 processEvents(VstEvents *events);
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual bool getEffectName(char *name);
    virtual bool getVendorString(char *text);
    virtual bool getProductString(char *text);
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void *ptr, float opt);
    // 1 yes, -1 no, 0 don't know; pointer width for answers such as the
    // Cockos ones that do not fit a signed 32-bit number.
    virtual VstIntPtr canDo(char *text);
    virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
    virtual VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName *name);
    virtual VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName *name);
    virtual VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory *category);
    virtual bool hasMidiProgramsChanged(VstInt32 channel);
    virtual bool getMidiKeyName(VstInt32 channel, MidiKeyName *keyName);
    // Calls the two separate setters, so overriding those is enough for most plug-ins.
    virtual void setBlockSizeAndSampleRate(VstInt32 frames, float rate);
    virtual bool getErrorText(char *text);
    virtual bool canParameterBeAutomated(VstInt32 index);
    virtual VstInt32 getGetTailSize() { return 0; }
    // Answers whether the precision is possible; it does not record the choice. A plug-in that
    // must know the current precision has to override it and keep the value.
    virtual bool setProcessPrecision(VstInt32 precision);
    virtual VstInt32 getVstVersion() { return kVstVersion; }

    // Host callbacks.
    bool canHostDo(const char *text);
    VstInt32 getMasterVersion();
    bool getHostVendorString(char *text);
    bool getHostProductString(char *text);
    VstInt32 getHostVendorVersion();
    // Called by resume() for instruments. An effect that wants MIDI has to call it itself, since
    // resume() skips plug-ins without the synth flag.
    void wantEvents(VstInt32 filter = 1);
    bool sendVstEventsToHost(VstEvents *events);

protected:
    // Besides telling the host what kind of plug-in this is, the flag decides whether resume()
    // asks for MIDI.
    void isSynth(bool state) { setFlag(effFlagsIsSynth, state); }
};

#endif
