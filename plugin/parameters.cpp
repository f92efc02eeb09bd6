// The parameter requests and the Cockos host extensions that display, parse,
// range and automate the instrument's parameters.
#include <cstdint>
#include <cstring>
#include <limits>

#include "quorbell_plugin.h"

// Passes the host's parameter requests to the instrument and decodes the Cockos extensions, which
// all arrive through vendorSpecific. That method chooses by selector, checks the index and
// pointers as the case requires, reinterprets value, ptr and opt, and calls the matching helper. A
// helper's true or false becomes a handled code or zero. Helpers that do not check the index
// themselves rely on their caller for it.
void Quorbell::setParameter(VstInt32 index, float value) { instrument.setParameter(index, value); }

float Quorbell::getParameter(VstInt32 index) { return instrument.parameter(index); }

void Quorbell::getParameterName(VstInt32 index, char *text) { instrument.parameterName(index, text); }

void Quorbell::getParameterLabel(VstInt32 index, char *label) { instrument.parameterLabel(index, label); }

void Quorbell::getParameterDisplay(VstInt32 index, char *text) { instrument.parameterDisplay(index, text); }

bool Quorbell::getParameterDisplayValue(VstInt32 index, char *text, float value) {
    return instrument.parameterDisplayValue(index, text, value);
}

bool Quorbell::string2parameter(VstInt32 index, char *text) {
    // A null text is the host's probe for whether texts can be parsed.
    if (text == nullptr) return isParameterIndex(index);
    // True here says that the text was handed to the instrument, not that it could be parsed.
    instrument.setParameterFromText(index, text);
    return true;
}

// Unlike string2parameter, this has no null probe and returns the instrument's own verdict;
// vendorSpecific turns a null text away first.
bool Quorbell::string2parameterReplace(VstInt32 index, char *text) {
    return instrument.parseParameterText(index, text);
}

bool Quorbell::getParameterProperties(VstInt32 index, VstParameterProperties *properties) {
    if (properties == nullptr) return false;
    const ParameterInfo &info = parameterInfo(index);
    getParameterName(index, properties->label);
    // The short label is left empty, with no leftovers from the host's memory.
    std::memset(properties->shortLabel, 0, sizeof properties->shortLabel);
    properties->stepFloat = info.step;
    properties->smallStepFloat = info.smallStep;
    properties->largeStepFloat = info.largeStep;
    properties->displayIndex = static_cast<VstInt16>(index);
    // The flags tell the host which fields to read: the float steps and the display index. The
    // integer steps and range are not written, and their flags stay clear.
    properties->flags = kVstParameterUsesFloatStep | kVstParameterSupportsDisplayIndex;
    if (info.isSwitch) properties->flags |= kVstParameterIsSwitch;
    return true;
}

bool Quorbell::isEnumParameter(VstInt32 index) { return parameterInfo(index).isEnum; }

bool Quorbell::automateParameter(VstInt32 index, float value, VstInt32 deltaFrames) {
    return instrument.automateParameter(index, value, deltaFrames);
}

bool Quorbell::parameterRange(VstInt32 index, double *range) {
    if (range == nullptr) return false;
    // Hosts assume 0 to 1 unless told otherwise; only Volume reaches beyond.
    const ParameterInfo &info = parameterInfo(index);
    // A parameter whose maximum is exactly 1 leaves range untouched yet still answers true, so the
    // host keeps its default. With a maximum of 2, say, both ends would be written.
    if (isParameterIndex(index) && info.maximum != 1.0f) {
        range[0] = info.minimum;
        range[1] = info.maximum;
    }
    return true;
}

// The pointer itself is stored, not a copy, so name must outlive the host's use of it.
// vendorSpecific passes a string literal, which lasts as long as the library is loaded.
bool Quorbell::renamePlug(const char **out, const char *name) {
    if (out == nullptr || name == nullptr) return false;
    *out = name;
    return true;
}

namespace {

constexpr const char *instanceName = "Quorbell";

// The length the host gives as a float, without an undefined conversion.
VstInt32 bufferLength(float opt) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, gives 0
    // along with negatives and fractions below one. A length of 16.9 becomes 16.
    if (!(opt >= 1.0f)) return 0;
    // The largest 32-bit integer has no exact float, so the limit is tested as 2 to the power 31,
    // the first value that would not fit.
    if (opt >= 2147483648.0f) return std::numeric_limits<VstInt32>::max();
    return static_cast<VstInt32>(opt);
}

}  // namespace

VstIntPtr Quorbell::vendorSpecific(VstInt32 index, VstIntPtr value, void *ptr, float opt) {
    // The unsigned form lets a selector with its top bit set match by bit pattern, even though
    // index arrives as a negative number.
    const auto selector = static_cast<std::uint32_t>(index);
    // The narrowed parameter may be used only where this is true, so each case that needs an index
    // tests it first.
    const bool parameterInRange = isParameterIndex(value);
    const auto parameter = static_cast<VstInt32>(value);
    switch (selector) {
    // The value to display comes in opt and need not be the parameter's current one.
    case kCockosDisplayValue:
        return parameterInRange && getParameterDisplayValue(parameter, static_cast<char *>(ptr), opt) ? kCockosHandled
                                                                                                      : 0;
    case kCockosIsEnumParameter: return parameterInRange && isEnumParameter(parameter) ? kCockosHandled : 0;
    // Here value is the address of the source text, ptr the destination and opt the destination's
    // length.
    case kCockosCopyText: {
        if (value == 0 || ptr == nullptr) return 0;
        // Without room for the terminator nothing can be written.
        const VstInt32 length = bufferLength(opt);
        if (length < 1) return 0;
        // The claimed length may be far beyond the host's buffer: nothing is
        // written past the text's own terminator.
        const auto *source = reinterpret_cast<const char *>(value);
        auto *destination = static_cast<char *>(ptr);
        VstInt32 copied = 0;
        // One place is kept for the terminator: a length of 4 and the text "Volume" give "Vol" and
        // a zero.
        while (copied < length - 1 && source[copied] != '\0') {
            destination[copied] = source[copied];
            ++copied;
        }
        destination[copied] = '\0';
        return kCockosNameHandled;
    }
    // This only answers whether both pointers are present; no text is read or written.
    case kCockosAcceptText: return value != 0 && ptr != nullptr ? kCockosNameHandled : 0;
    // For this request ptr is not an address: its integer value is the frame offset of the change.
    case kCockosAutomate:
        return parameterInRange &&
                       automateParameter(parameter, opt, static_cast<VstInt32>(reinterpret_cast<std::intptr_t>(ptr)))
                   ? kCockosHandled
                   : 0;
    case kCockosParseText:
        return parameterInRange && ptr != nullptr && string2parameterReplace(parameter, static_cast<char *>(ptr))
                   ? kCockosHandled
                   : 0;
    case kCockosRename:
        return value == kCockosRenameRequest && ptr != nullptr &&
                       renamePlug(static_cast<const char **>(ptr), instanceName)
                   ? kCockosNameHandled
                   : 0;
    case kCockosParameterRange:
        return ptr != nullptr && parameterInRange && parameterRange(parameter, static_cast<double *>(ptr))
                   ? kCockosHandled
                   : 0;
    default: return 0;
    }
}
