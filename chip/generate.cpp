// Native samples, in the chip's order for each sample: LFOs; every slot's output from its
// current phase and envelope, modulator before carrier (modulation, feedback); the channel
// sum and clipping; then the envelope step, the phase step and the noise step that the
// next sample sees.
//
// Samples are made in blocks in which no register changes and no LFO moves, one channel
// at a time over the block, so that a slot's state stays in registers. Slots of different
// channels do not depend on each other within a sample, so the order is the chip's.
#include "registers.h"
#include "tables.h"

namespace opl {

namespace {

constexpr uint32_t phase_mask = 0x7FFFF;  // 19-bit accumulator

// 1. The AM LFO moves every 64 samples, the PM LFO every 1024; a block starts at most on
// such a step and never crosses the next one.
void advance_lfos(OplChip &chip, uint32_t samples) {
    if (++chip.tremolo_clock == 13440) chip.tremolo_clock = 0;
    chip.vibrato_clock = (chip.vibrato_clock + 1) & 8191;
    if (chip.tremolo_clock % 64 == 0) refresh_tremolo(chip);
    if (chip.vibrato_clock % 1024 == 0) refresh_vibrato(chip);
    chip.tremolo_clock += samples - 1;
    chip.vibrato_clock += samples - 1;
}

unsigned own_phase(const OplSlot &s) { return s.phase >> 9; }

// What a slot adds to its envelope in the log domain for the whole block: TL, KSL, tremolo.
unsigned block_level(const OplSlot &s, unsigned tremolo) { return s.level + (tremolo & s.tremolo_mask); }

// 2. Operator output word for a 10-bit phase: wave form (log-sine) plus total attenuation,
// through the exponent ROM.
int operator_output(const OplSlot &s, const uint16_t *wave, unsigned level, unsigned phase) {
    unsigned w = wave[phase & 1023];
    // The chip saturates the total attenuation at 511; every total from 384 up is
    // already silent, so comparing the sum with silent_attenuation gives the same words.
    unsigned attenuation = (w & ~wave_negative) + ((s.envelope + level) << 3);
    int magnitude = magnitude_table[attenuation < silent_attenuation ? attenuation : silent_attenuation];
    // Negative halves are the bitwise NOT: a silent negative half gives -1, not 0.
    return (w & wave_negative) ? ~magnitude : magnitude;
}

// The feedback history takes every output of a channel's first slot.
void record_output(OplSlot &s, int output) {
    s.previous[1] = s.previous[0];
    s.previous[0] = static_cast<int16_t>(output);
}

// First slot of a channel: phase plus feedback from its own two previous outputs.
int modulator_output(OplSlot &m, const uint16_t *wave, unsigned level, unsigned fb) {
    int offset = fb ? (m.previous[0] + m.previous[1]) >> (9 - fb) : 0;
    int output = operator_output(m, wave, level, own_phase(m) + offset);
    record_output(m, output);
    return output;
}

// 4. Envelope step with the global EG counter of this sample, when the rate has one due.
[[gnu::noinline]] void take_envelope_step(OplSlot &s, uint32_t counter) {
    unsigned n = eg_increment[s.eg_rate][(counter >> s.eg_shift) & 7];
    int e = s.envelope;
    if (s.eg_state == eg_attack) {
        if (n == 0) return;
        e += (~e * static_cast<int>(n)) >> 3;  // E - ceil((E + 1) n / 8)
        if (e <= 0) {
            s.envelope = 0;
            s.eg_state = eg_decay;
            update_envelope_rate(s);
        } else {
            s.envelope = static_cast<uint16_t>(e);
        }
        return;
    }
    s.envelope = static_cast<uint16_t>(e + n < 511 ? e + n : 511);
    if (s.envelope == 511 || s.eg_state == eg_decay) update_envelope_rate(s);  // 511: nothing left to step
}

void step_envelope(OplSlot &s, uint32_t counter) {
    if (s.eg_rate && !(counter & s.eg_mask)) take_envelope_step(s, counter);
}

// 5. Phase accumulator: 19 bits, wrapping.
void advance_phase(OplSlot &s) { s.phase = (s.phase + s.increment) & phase_mask; }

// Everything a slot does after its output in one sample.
void step_slot(OplSlot &s, uint32_t counter) {
    step_envelope(s, counter);
    advance_phase(s);
}

// One block of a two-operator channel: FM (the carrier's phase moved by the modulator's
// output of the same sample) or additive (both outputs summed). In rhythm mode the bass
// drum (channel 6) drops its modulator in additive connection and is doubled.
void two_operator_block(OplChip &chip, int ch, bool bass_drum, int32_t *mix, uint32_t n, uint32_t counter, unsigned tremolo) {
    const OplChannel &channel = chip.channel[ch];
    OplSlot m = chip.slot[modulator_of_channel[ch]], c = chip.slot[modulator_of_channel[ch] + 3];
    const uint16_t *modulator_wave = wave_table[wave_select(m)].data(), *carrier_wave = wave_table[wave_select(c)].data();
    unsigned modulator_level = block_level(m, tremolo), carrier_level = block_level(c, tremolo);
    unsigned fb = feedback(channel);
    bool fm = !additive(channel);
    for (uint32_t i = 0; i < n; ++i) {
        int modulator = modulator_output(m, modulator_wave, modulator_level, fb);
        int carrier = operator_output(c, carrier_wave, carrier_level, own_phase(c) + (fm ? modulator : 0));
        mix[i] += bass_drum ? 2 * carrier : fm ? carrier : modulator + carrier;
        step_slot(m, counter + i);
        step_slot(c, counter + i);
    }
    chip.slot[modulator_of_channel[ch]] = m;
    chip.slot[modulator_of_channel[ch] + 3] = c;
}

// One block of channels 7 and 8 in rhythm mode: hi-hat + snare and tom-tom + cymbal,
// doubled. Hi-hat, snare and cymbal play phases built from the phases of slots 13 and 17
// of the same sample and the noise bit; the tom-tom plays its own phase unmodulated.
void rhythm_block(OplChip &chip, int32_t *mix, const uint8_t *noise_bits, uint32_t n, uint32_t counter, unsigned tremolo) {
    OplSlot hh = chip.slot[slot_hi_hat], tom = chip.slot[slot_tom_tom];
    OplSlot sd = chip.slot[slot_snare_drum], tc = chip.slot[slot_top_cymbal];
    const uint16_t *hh_wave = wave_table[wave_select(hh)].data(), *tom_wave = wave_table[wave_select(tom)].data();
    const uint16_t *sd_wave = wave_table[wave_select(sd)].data(), *tc_wave = wave_table[wave_select(tc)].data();
    unsigned hh_level = block_level(hh, tremolo), tom_level = block_level(tom, tremolo);
    unsigned sd_level = block_level(sd, tremolo), tc_level = block_level(tc, tremolo);
    auto bit = [](unsigned value, int k) { return (value >> k) & 1; };
    for (uint32_t i = 0; i < n; ++i) {
        unsigned h = own_phase(hh), c = own_phase(tc), noise_bit = noise_bits[i];
        unsigned x = ((bit(h, 2) ^ bit(h, 7)) | bit(h, 3)) | (bit(c, 3) ^ bit(c, 5));
        unsigned hi_hat_phase = (x << 9) | (x == noise_bit ? 0xD0 : 0x34);
        unsigned cymbal_phase = x ? 0x300 : 0x100;
        unsigned snare_phase = (bit(h, 8) ? 0x200 : 0x100) ^ (noise_bit << 8);
        int hi_hat = operator_output(hh, hh_wave, hh_level, hi_hat_phase);
        int tom_tom = operator_output(tom, tom_wave, tom_level, own_phase(tom));
        record_output(hh, hi_hat);
        record_output(tom, tom_tom);
        int snare = operator_output(sd, sd_wave, sd_level, snare_phase);
        int cymbal = operator_output(tc, tc_wave, tc_level, cymbal_phase);
        mix[i] += 2 * (hi_hat + snare + tom_tom + cymbal);
        step_slot(hh, counter + i);
        step_slot(tom, counter + i);
        step_slot(sd, counter + i);
        step_slot(tc, counter + i);
    }
    chip.slot[slot_hi_hat] = hh;
    chip.slot[slot_tom_tom] = tom;
    chip.slot[slot_snare_drum] = sd;
    chip.slot[slot_top_cymbal] = tc;
}

// 3. Sum of the channels, clipped to 16 bits.
int16_t clip(int32_t sum) {
    return static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
}

// 6. Noise: 23-bit generator, s[n] = s[n-1] ^ s[n-8] ^ s[n-9] ^ s[n-23]; each sample
// uses the bit before its step.
void advance_noise(OplChip &chip, uint8_t *bits, uint32_t n) {
    uint32_t noise = chip.noise;
    for (uint32_t i = 0; i < n; ++i) {
        bits[i] = noise & 1;
        if (noise & 1) noise ^= 0x800302;
        noise >>= 1;
    }
    chip.noise = noise;
}

}  // namespace

uint32_t samples_to_next_lfo_step(const OplChip &chip) {
    return 64 - ((chip.tremolo_clock + 1) & 63);
}

void generate_block(OplChip &chip, int16_t *out, uint32_t n) {
    int32_t mix[max_block] = {};
    uint8_t noise_bits[max_block];
    advance_lfos(chip, n);
    unsigned tremolo = chip.tremolo_value;
    uint32_t counter = chip.eg_counter + 1;  // the EG counter's value in the first sample's step
    bool rhythm = rhythm_mode(chip);
    advance_noise(chip, noise_bits, n);
    for (int ch = 0; ch < (rhythm ? 6 : 9); ++ch) two_operator_block(chip, ch, false, mix, n, counter, tremolo);
    if (rhythm) {
        two_operator_block(chip, 6, true, mix, n, counter, tremolo);
        rhythm_block(chip, mix, noise_bits, n, counter, tremolo);
    }
    for (uint32_t i = 0; i < n; ++i) out[i] = clip(mix[i]);
    chip.eg_counter += n;
}

}  // namespace opl
