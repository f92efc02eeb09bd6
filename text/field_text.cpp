/*
 * Turns text and numbers into the fixed-size, zero-filled fields that hosts read. Each formatter
 * builds its text in a local buffer and passes it through writeFormatted to copyText, which does
 * the cutting, the terminating and the filling. formatDecibels converts the gain and leaves the
 * digits to formatFloat.
 */
#include "field_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

void copyText(char *field, const char *source, std::size_t fieldSize) {
    if (field == nullptr || fieldSize == 0) return;
    std::size_t length = 0;
    if (source != nullptr) {
        while (length < fieldSize - 1 && source[length] != '\0') ++length;
        // memmove, so source may overlap the field.
        std::memmove(field, source, length);
    }
    std::memset(field + length, 0, fieldSize - length);
}

namespace {

void writeFormatted(char *text, const char *formatted, std::int32_t maxLen) {
    if (text == nullptr || maxLen < 0) return;
    // Widened before adding 1, so the largest maxLen does not overflow.
    copyText(text, formatted, static_cast<std::size_t>(maxLen) + 1);
}

}  // namespace

void formatFloat(float value, char *text, std::int32_t maxLen) {
    constexpr std::size_t width = 8;
    const double exact = value;
    // The limits are what eight characters hold: 99999999 without a sign, -9999999 with one.
    if (std::isnan(exact) || exact > 99999999.0 || exact < -9999999.0) return;
    double magnitude = std::fabs(exact);
    char formatted[16] = {};
    std::size_t length = 0;
    if (value < 0.0f) formatted[length++] = '-';

    double integerPart = std::floor(magnitude);
    char digits[12];
    std::size_t digitCount = 0;
    auto whole = static_cast<std::uint64_t>(integerPart);
    do {
        digits[digitCount++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (digitCount > 0) formatted[length++] = digits[--digitCount];

    // 1234567 takes seven characters, so the point is the eighth and no fraction follows; with
    // eight digits the point is dropped too.
    if (length < width) {
        formatted[length++] = '.';
        double fraction = magnitude - integerPart;
        while (length < width) {
            fraction *= 10.0;
            int digit = static_cast<int>(fraction);
            if (digit > 9) digit = 9;
            if (digit < 0) digit = 0;
            fraction -= digit;
            formatted[length++] = static_cast<char>('0' + digit);
        }
    }
    writeFormatted(text, formatted, maxLen);
}

void formatDecibels(float gain, char *text, std::int32_t maxLen) {
    if (gain <= 0.0f) {
        writeFormatted(text, "-oo", maxLen);
        return;
    }
    formatFloat(static_cast<float>(20.0 * std::log10(static_cast<double>(gain))), text, maxLen);
}

void formatInteger(std::int32_t value, char *text, std::int32_t maxLen) {
    char formatted[16] = {};
    std::size_t length = 0;
    // 64 bits wide, because the smallest 32-bit value has no positive counterpart in 32 bits.
    std::int64_t magnitude = value;
    if (magnitude < 0) {
        formatted[length++] = '-';
        magnitude = -magnitude;
    }
    char digits[12];
    std::size_t digitCount = 0;
    do {
        digits[digitCount++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (digitCount > 0) formatted[length++] = digits[--digitCount];
    writeFormatted(text, formatted, maxLen);
}
