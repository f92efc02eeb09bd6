// One native sample, in the chip's order: LFOs; every slot's output from its current
// phase and envelope, channel by channel, modulator before carrier (with modulation and
// feedback); the channel sum and clipping; then the envelope step, the phase step and
// the noise step that the next sample sees.
#include "registers.h"
#include "tables.h"

namespace opl {

namespace {

// 1. The AM LFO moves every 64 samples, the PM LFO every 1024.
void advance_lfos(OplChip &chip) {
    if (++chip.tremolo_clock == 13440) chip.tremolo_clock = 0;
    if (chip.tremolo_clock % 64 == 0) refresh_tremolo(chip);
    chip.vibrato_clock = (chip.vibrato_clock + 1) & 8191;
    if ((chip.vibrato_clock & 1023) == 0) refresh_vibrato(chip);
}

unsigned own_phase(const OplSlot &s) { return s.phase >> 9; }

// 2. Operator output word for a 10-bit phase: wave form (log-sine), plus the total
// attenuation, through the exponent ROM.
int operator_output(const OplSlot &s, unsigned phase, unsigned tremolo) {
    unsigned wave = wave_table[wave_select(s)][phase & 1023];
    // The chip saturates the total attenuation at 511; every total from 384 up is
    // already silent, so comparing the sum with silent_attenuation gives the same words.
    unsigned attenuation = (wave & ~wave_negative) + ((s.envelope + s.level + (tremolo & s.tremolo_mask)) << 3);
    int magnitude = magnitude_table[attenuation < silent_attenuation ? attenuation : silent_attenuation];
    // Negative halves are the bitwise NOT: a silent negative half gives -1, not 0.
    return (wave & wave_negative) ? ~magnitude : magnitude;
}

// The feedback history takes every output of a channel's first slot.
void record_output(OplSlot &s, int output) {
    s.previous[1] = s.previous[0];
    s.previous[0] = static_cast<int16_t>(output);
}

// First slot of a channel: phase plus feedback from its own two previous outputs.
int modulator_output(OplSlot &m, unsigned fb, unsigned tremolo) {
    int offset = fb ? (m.previous[0] + m.previous[1]) >> (9 - fb) : 0;
    int output = operator_output(m, own_phase(m) + offset, tremolo);
    record_output(m, output);
    return output;
}

// A two-operator channel: FM (the carrier's phase moved by the modulator's output of the
// same sample) or additive (both outputs summed). Returns the modulator's output too.
int channel_output(OplChip &chip, int ch, unsigned tremolo, int &modulator) {
    const OplChannel &c = chip.channel[ch];
    OplSlot &m = chip.slot[modulator_of_channel[ch]];
    OplSlot &carrier = chip.slot[modulator_of_channel[ch] + 3];
    modulator = modulator_output(m, feedback(c), tremolo);
    if (additive(c)) return operator_output(carrier, own_phase(carrier), tremolo);
    return operator_output(carrier, own_phase(carrier) + modulator, tremolo);
}

int melodic_channel(OplChip &chip, int ch, unsigned tremolo) {
    int modulator;
    int carrier = channel_output(chip, ch, tremolo, modulator);
    return additive(chip.channel[ch]) ? modulator + carrier : carrier;
}

// Rhythm mode: the bass drum drops its modulator in additive connection; channels 7 and 8
// play hi-hat + snare and tom-tom + cymbal on phases built from slots 13 and 17 and the
// noise bit. All three rhythm channels are doubled.
int rhythm_channels(OplChip &chip, unsigned tremolo, unsigned noise_bit) {
    int modulator;
    int bass_drum = channel_output(chip, 6, tremolo, modulator);

    unsigned h = own_phase(chip.slot[slot_hi_hat]), c = own_phase(chip.slot[slot_top_cymbal]);
    auto bit = [](unsigned value, int n) { return (value >> n) & 1; };
    unsigned x = ((bit(h, 2) ^ bit(h, 7)) | bit(h, 3)) | (bit(c, 3) ^ bit(c, 5));
    unsigned hi_hat_phase = (x << 9) | (x == noise_bit ? 0xD0 : 0x34);
    unsigned cymbal_phase = x ? 0x300 : 0x100;
    unsigned snare_phase = (bit(h, 8) ? 0x200 : 0x100) ^ (noise_bit << 8);

    OplSlot &hh = chip.slot[slot_hi_hat], &tom = chip.slot[slot_tom_tom];
    int hi_hat = operator_output(hh, hi_hat_phase, tremolo);
    int tom_tom = operator_output(tom, own_phase(tom), tremolo);
    record_output(hh, hi_hat);
    record_output(tom, tom_tom);
    int snare = operator_output(chip.slot[slot_snare_drum], snare_phase, tremolo);
    int cymbal = operator_output(chip.slot[slot_top_cymbal], cymbal_phase, tremolo);
    return 2 * (bass_drum + hi_hat + snare + tom_tom + cymbal);
}

// 3. Sum of the channels, clipped to 16 bits.
int16_t clip(int sum) {
    return static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
}

unsigned sustain_attenuation(const OplSlot &s) {
    return sustain_level(s) == 15 ? 496 : 16 * sustain_level(s);  // SL 15 is 93 dB, not 45 dB
}

// 4. The global EG counter advances, then each slot takes its envelope step.
void step_envelope(OplSlot &s, uint32_t counter) {
    // Decay turns into sustain once the level is reached, tested every sample before the step.
    if (s.eg_state == eg_decay && s.envelope >= sustain_attenuation(s)) {
        s.eg_state = eg_sustain;
        update_envelope_rate(s);
    }
    if (s.eg_rate == 0) return;
    if (counter & ((1u << s.eg_shift) - 1)) return;
    unsigned n = eg_increment[s.eg_rate][(counter >> s.eg_shift) & 7];
    int e = s.envelope;
    if (s.eg_state == eg_attack) {
        if (n == 0) return;
        e += (~e * static_cast<int>(n)) >> 3;  // E - ceil((E + 1) n / 8)
        if (e <= 0) {
            s.envelope = 0;
            s.eg_state = eg_decay;
            update_envelope_rate(s);
            return;
        }
        s.envelope = static_cast<uint16_t>(e);
        return;
    }
    e += n;
    if (e >= 511) {
        s.envelope = 511;
        update_envelope_rate(s);  // at 511 there is nothing left to step
        return;
    }
    s.envelope = static_cast<uint16_t>(e);
}

void advance_envelopes(OplChip &chip) {
    uint32_t counter = ++chip.eg_counter;
    for (OplSlot &s : chip.slot) step_envelope(s, counter);
}

// 5. Phase accumulators: 19 bits, wrapping.
void advance_phases(OplChip &chip) {
    for (OplSlot &s : chip.slot) s.phase = (s.phase + s.increment) & 0x7FFFF;
}

// 6. Noise: 23-bit generator, s[n] = s[n-1] ^ s[n-8] ^ s[n-9] ^ s[n-23].
void advance_noise(OplChip &chip) {
    if (chip.noise & 1) chip.noise ^= 0x800302;
    chip.noise >>= 1;
}

}  // namespace

int16_t generate_sample(OplChip &chip) {
    advance_lfos(chip);
    unsigned tremolo = chip.tremolo_value;
    int sum = 0;
    int melodic = rhythm_mode(chip) ? 6 : 9;
    for (int ch = 0; ch < melodic; ++ch) sum += melodic_channel(chip, ch, tremolo);
    if (melodic == 6) sum += rhythm_channels(chip, tremolo, chip.noise & 1);
    int16_t sample = clip(sum);
    advance_envelopes(chip);
    advance_phases(chip);
    advance_noise(chip);
    return sample;
}

}  // namespace opl
