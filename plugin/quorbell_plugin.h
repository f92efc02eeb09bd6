// The Quorbell instrument as a VST 2.4 plug-in: the base class's operations,
// the host's event records and the Cockos requests translated into calls of
// the instrument it wraps.
#ifndef QUORBELL_PLUGIN_QUORBELL_PLUGIN_H
#define QUORBELL_PLUGIN_QUORBELL_PLUGIN_H

#include <cstdint>

#include "audio_effect.h"
#include "instrument.h"

// What open learnt about the host.
struct HostInfo {
    // Both texts are empty until open runs and again after close; open guarantees their
    // terminators.
    char hostVendor[64];
    char hostProduct[64];
    VstInt32 hostVendorVersion;
    VstInt32 hostVstVersion;
    // Nonzero lets processEvents send the host's events back to it and makes
    // getNumMidiOutputChannels report channelCount instead of zero.
    std::uint8_t hostReceivesEvents;
};

// Joins the host's interface to one Instrument. Inheriting the notifications privately keeps
// outside code from treating the plug-in as a notification target, while the constructor can still
// hand itself to the instrument. Methods that change state the renderer also uses must respect the
// instrument's instance lock.
class Quorbell : public AudioEffectX, private InstrumentNotifications {
public:
    static constexpr VstInt32 channelCount = Instrument::channelCount;

    explicit Quorbell(audioMasterCallback audioMaster);
    ~Quorbell() override;

    // False when construction could not allocate the lock or the render buffer.
    bool isComplete() const { return instrument.isComplete(); }

    // Call this before relying on MIDI thru, since hostInfo is all zero until then.
    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 frames) override;
    // The rendering entry points share processTemplate, which replaces a missing channel array
    // with two null channels before calling the instrument.
    void processReplacing(float **inputs, float **outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double **inputs, double **outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    VstInt32 getProgram() override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char *name) override;
    void getProgramName(char *name) override;
    void getParameterLabel(VstInt32 index, char *label) override;
    void getParameterDisplay(VstInt32 index, char *text) override;
    void getParameterName(VstInt32 index, char *text) override;
    VstInt32 getChunk(void **data, bool isPreset) override;
    VstInt32 setChunk(void *data, VstInt32 byteSize, bool isPreset) override;
    void process(float **inputs, float **outputs, VstInt32 sampleFrames) override;
    float getVu() override;
    bool string2parameter(VstInt32 index, char *text) override;
    bool getParameterProperties(VstInt32 index, VstParameterProperties *properties) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char *text) override;
    bool getInputProperties(VstInt32 index, VstPinProperties *properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties *properties) override;
    bool setBypass(bool onOff) override;
    VstInt32 getNumMidiInputChannels() override;
    VstInt32 getNumMidiOutputChannels() override;
    // Returns 1 when a list was taken and 0 when it was null or the instrument is bypassed; a
    // bypassed instrument still sends the list back to a host that takes events. In
    // sample-accurate mode MIDI is queued with its frame offset, up to the instrument's event
    // capacity, and queueing stops at the first refusal. Otherwise events are played at once, in
    // list order.
    VstInt32 processEvents(VstEvents *events) override;
    VstInt32 startProcess() override;
    VstInt32 stopProcess() override;
    bool getEffectName(char *name) override;
    bool getVendorString(char *text) override;
    bool getProductString(char *text) override;
    VstInt32 getVendorVersion() override;
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void *ptr, float opt) override;
    VstIntPtr canDo(char *text) override;
    VstInt32 getPlugCategory() override;
    VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName *name) override;
    VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName *name) override;
    VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory *category) override;
    bool hasMidiProgramsChanged(VstInt32 channel) override;
    bool getMidiKeyName(VstInt32 channel, MidiKeyName *keyName) override;
    // Sets the block size and then the rate, each under its own hold of the lock, so the pair is
    // not a single step to other threads.
    void setBlockSizeAndSampleRate(VstInt32 frames, float rate) override;
    bool getErrorText(char *text) override;

    virtual void initializeSettings(bool suspendAfterwards);
    virtual void enableChannel(int channel, bool enabled);
    virtual bool isChannelEnabled(int channel);
    virtual void setFreezeMeters(bool state);
    virtual bool getFreezeMeters();
    virtual void setHideParameters(bool state);
    virtual bool getHideParameters();
    virtual void hardReset();
    virtual int getActiveVoices();
    virtual bool getBypass();
    // The pointer leads into this instance: it is never null, must not be freed and dies with the
    // plug-in. It shows the live record, so its contents vanish on close.
    virtual HostInfo *getHostInfo();
    virtual double getCPULoad();

    // Render calls that found the instance busy and passed the inputs through.
    std::uint32_t getUnrenderedBlocks() const { return instrument.unrenderedBlocks(); }

    // Serving the Cockos extensions.
    bool getParameterDisplayValue(VstInt32 index, char *text, float value);
    bool string2parameterReplace(VstInt32 index, char *text);
    bool isEnumParameter(VstInt32 index);
    bool automateParameter(VstInt32 index, float value, VstInt32 deltaFrames);
    // The range must have room for two doubles, minimum first. Preset it to 0 and 1, because a
    // parameter with that usual maximum leaves it unwritten.
    bool parameterRange(VstInt32 index, double *range);
    bool renamePlug(const char **out, const char *name);

private:
    // Private because the call comes through the notification interface, not from users of this
    // class.
    void switchingOn() override;
    // Plays one event immediately, ignoring its frame offset; null and unknown types are skipped.
    // Records are copied out before their fields are read, so the host's memory is never accessed
    // through another record type.
    void processEvent(const VstEvent *event);
    // The body is in the rendering source file, so float and double versions exist only where that
    // file instantiates them.
    template <typename T>
    void processTemplate(T **inputs, T **outputs, VstInt32 sampleFrames);
    void fillProgram(VstInt32 channel, VstInt32 program, MidiProgramName *name);

    // Declared before hostInfo, so it is constructed first and destroyed last.
    Instrument instrument;
    HostInfo hostInfo;
};

// Builds one instance for the host, or null when it could not be built whole.
AudioEffect *createEffectInstance(audioMasterCallback audioMaster);

#endif
