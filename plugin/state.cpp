// The state chunk, the single program and the bypass switch.
#include "quorbell_plugin.h"

// Hands the host's state, name and bypass requests on to the instrument. The instance presents one
// program, index 0; other indices are refused or ignored.
VstInt32 Quorbell::getChunk(void **data, bool) {
    if (data == nullptr) return 0;
    *data = const_cast<unsigned char *>(instrument.saveChunk());
    return Instrument::chunkSize;
}

VstInt32 Quorbell::setChunk(void *data, VstInt32 byteSize, bool) {
    // Success reports the full size back; a refused chunk reports 0.
    return instrument.loadChunk(data, byteSize) ? byteSize : 0;
}

void Quorbell::setProgramName(char *name) { instrument.setProgramName(name); }

void Quorbell::getProgramName(char *name) { instrument.programName(name); }

bool Quorbell::getProgramNameIndexed(VstInt32, VstInt32 index, char *text) {
    if (index != 0 || text == nullptr) return false;
    getProgramName(text);
    return true;
}

VstInt32 Quorbell::getProgram() { return 0; }

void Quorbell::setProgram(VstInt32 program) {
    // A foreign index returns before the lock is taken.
    if (program != 0) return;
    LockHold hold(instrument.instanceLock());
    curProgram = 0;
}

bool Quorbell::setBypass(bool onOff) {
    instrument.setBypass(onOff);
    return true;
}
