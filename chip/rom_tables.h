// The chip's constant tables, each built at compile time from its formula.
// Floating point appears only here, in constant evaluation, where every operation
// is rounded to double exactly as written; the tables themselves are integers.
#ifndef QUORBELL_CHIP_TABLES_H
#define QUORBELL_CHIP_TABLES_H

#include <array>
#include <cstdint>

namespace opl {

namespace constant_math {

constexpr double pi = 3.14159265358979323846;
constexpr double ln2 = 0.69314718055994530942;

// sin(pi * x) for 0 <= x <= 1/2, by its Taylor series.
constexpr double sin_pi_small(double x) {
    double a = pi * x, term = a, sum = a;
    for (int k = 1; k < 11; ++k) {
        term *= -a * a / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// sin(pi * x) for any x >= 0.
constexpr double sin_pi(double x) {
    long whole = static_cast<long>(x);
    double f = x - static_cast<double>(whole);
    double s = sin_pi_small(f <= 0.5 ? f : 1.0 - f);
    return (whole & 1) ? -s : s;
}

// Natural logarithm for y > 0: y = m * 2^e with 1 <= m < 2, ln m = 2 atanh((m-1)/(m+1)).
constexpr double ln(double y) {
    int e = 0;
    while (y >= 2.0) {
        y /= 2.0;
        ++e;
    }
    while (y < 1.0) {
        y *= 2.0;
        --e;
    }
    double z = (y - 1.0) / (y + 1.0), z2 = z * z, power = z, sum = 0.0;
    for (int k = 0; k < 40; ++k) {
        sum += power / (2 * k + 1);
        power *= z2;
    }
    return 2.0 * sum + e * ln2;
}

constexpr double exp(double x) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= x / k;
        sum += term;
    }
    return sum;
}

constexpr double sqrt(double x) {
    if (x <= 0.0) return 0.0;
    double r = x < 1.0 ? 1.0 : x;  // at or above the root: Newton's steps then only decrease
    for (;;) {
        double next = 0.5 * (r + x / r);
        if (next >= r) return r;
        r = next;
    }
}

// Modified Bessel function of the first kind, order 0.
constexpr double bessel_i0(double x) {
    double term = 1.0, sum = 1.0, half = x / 2.0;
    for (int k = 1; term > sum * 1e-18; ++k) {
        term *= (half / k) * (half / k);
        sum += term;
    }
    return sum;
}

constexpr long round_to_long(double x) { return x >= 0.0 ? static_cast<long>(x + 0.5) : -static_cast<long>(-x + 0.5); }

}  // namespace constant_math

// Log-sine ROM: a quarter sine as attenuation in 1/256 steps of a halving.
constexpr std::array<uint16_t, 256> log_sine_rom = [] {
    std::array<uint16_t, 256> rom{};
    for (int i = 0; i < 256; ++i) {
        double s = constant_math::sin_pi_small((i + 0.5) / 512.0);
        rom[i] =
            static_cast<uint16_t>(constant_math::round_to_long(-constant_math::ln(s) / constant_math::ln2 * 256.0));
    }
    return rom;
}();

// Exponent ROM: the mantissa of 2^(i/256), without its hidden leading bit, in 1/1024.
constexpr std::array<uint16_t, 256> exponent_rom = [] {
    std::array<uint16_t, 256> rom{};
    for (int i = 0; i < 256; ++i)
        rom[i] = static_cast<uint16_t>(
            constant_math::round_to_long((constant_math::exp(i / 256.0 * constant_math::ln2) - 1.0) * 1024.0));
    return rom;
}();

// Log attenuations at or above this give a magnitude of 0.
constexpr int silent_attenuation = 3072;
// The largest log attenuation of a wave form entry (a positive zero, below).
constexpr int wave_zero_attenuation = 0x0FFF;

// Linear magnitude of a log attenuation A (log units): the exponent ROM with its hidden
// bit is the mantissa, A >> 8 the exponent. Covers a wave entry plus a total attenuation
// of up to silent_attenuation, so that a lookup needs no bounds test.
constexpr std::array<uint16_t, wave_zero_attenuation + silent_attenuation + 1> magnitude_table = [] {
    std::array<uint16_t, wave_zero_attenuation + silent_attenuation + 1> table{};
    for (int a = 0; a < silent_attenuation; ++a)
        table[a] = static_cast<uint16_t>(((1024 + exponent_rom[255 - (a & 255)]) * 2) >> (a >> 8));
    return table;  // zero from silent_attenuation on
}();

// Wave forms 0-3 as log attenuation per 10-bit phase; bit 15 marks a negative half.
// The silent parts of half sine and quarter sine are a positive zero, stored as an
// attenuation so large that the magnitude is 0 whatever the envelope.
constexpr uint16_t wave_negative = 0x8000;
constexpr uint16_t wave_positive_zero = wave_zero_attenuation;
constexpr std::array<std::array<uint16_t, 1024>, 4> wave_table = [] {
    std::array<std::array<uint16_t, 1024>, 4> waves{};
    for (int phase = 0; phase < 1024; ++phase) {
        int i = phase & 255;
        bool second_quarter = phase & 256, second_half = phase & 512;
        uint16_t sine = log_sine_rom[second_quarter ? 255 - i : i];
        waves[0][phase] = second_half ? static_cast<uint16_t>(sine | wave_negative) : sine;
        waves[1][phase] = second_half ? wave_positive_zero : sine;
        waves[2][phase] = sine;
        waves[3][phase] = second_quarter ? wave_positive_zero : log_sine_rom[i];
    }
    return waves;
}();

// Twice the frequency multiplier, per MULT.
constexpr std::array<uint8_t, 16> multiplier_x2 = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level ROM per top four F-number bits, in units of 4 EG units (6 dB/octave).
constexpr std::array<uint8_t, 16> key_scale_rom = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

// One step of the 23-bit noise register: the new top bit is bit 0 XOR bit 14.
constexpr uint32_t noise_step(uint32_t noise) { return (noise >> 1) | (((noise ^ noise >> 14) & 1) << 22); }

// The register steps once per slot, 36 times a sample. The steps are linear in the
// register's bits, so a whole sample's worth is the XOR of the effect of each byte.
constexpr std::array<std::array<uint32_t, 256>, 3> noise_after_sample = [] {
    std::array<std::array<uint32_t, 256>, 3> table{};
    for (int byte = 0; byte < 3; ++byte)
        for (uint32_t value = 0; value < 256; ++value) {
            uint32_t noise = (value << (8 * byte)) & 0x7FFFFF;
            for (int step = 0; step < 36; ++step) noise = noise_step(noise);
            table[byte][value] = noise;
        }
    return table;
}();

constexpr uint32_t noise_sample_step(uint32_t noise) {
    return noise_after_sample[0][noise & 0xFF] ^ noise_after_sample[1][noise >> 8 & 0xFF] ^
           noise_after_sample[2][noise >> 16 & 0x7F];
}

// Slot number for the low five bits of an operator register address, -1 for none.
constexpr std::array<int8_t, 32> slot_of_offset = [] {
    std::array<int8_t, 32> table{};
    for (int offset = 0; offset < 32; ++offset) table[offset] = -1;
    for (int slot = 0; slot < 18; ++slot) table[slot + 2 * (slot / 6)] = static_cast<int8_t>(slot);
    return table;
}();

// Channel of each slot, and the modulator slot of each channel (its carrier is 3 higher).
constexpr std::array<uint8_t, 18> channel_of_slot = [] {
    std::array<uint8_t, 18> table{};
    for (int slot = 0; slot < 18; ++slot) table[slot] = static_cast<uint8_t>(3 * (slot / 6) + slot % 3);
    return table;
}();
constexpr std::array<uint8_t, 9> modulator_of_channel = [] {
    std::array<uint8_t, 9> table{};
    for (int ch = 0; ch < 9; ++ch) table[ch] = static_cast<uint8_t>(6 * (ch / 3) + ch % 3);
    return table;
}();

}  // namespace opl

#endif
