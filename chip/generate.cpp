// Native samples, in the chip's order for each sample: LFOs; every slot's output from its
// current phase and envelope, modulator before carrier (modulation, feedback); the channel
// sum and clipping; then the envelope step, the phase step and the noise step that the
// next sample sees.
//
// Samples are made in blocks in which no register changes and no LFO moves, two channels
// side by side over the block, in runs between envelope steps, so that the slots' moving
// parts stay in registers. Slots of different channels do not depend on each other within
// a sample, and a slot's envelope is constant between its steps, so the result is the chip's.
#include <algorithm>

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

// What a slot adds to its envelope in the log domain for the whole block: TL, KSL, tremolo.
unsigned block_level(const OplSlot &s, unsigned tremolo) { return s.level + (tremolo & s.tremolo_mask); }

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

// End (exclusive) of the run of samples from first on that ends with the slot's next
// envelope step, or n when none is due in the block. Between steps the envelope is constant.
uint32_t run_end(const OplSlot &s, uint32_t counter, uint32_t first, uint32_t n) {
    if (s.eg_rate == 0) return n;
    uint32_t step = first + ((0u - (counter + first)) & s.eg_mask);
    return step < n ? step + 1 : n;
}

// A slot through a block: its wave form, its level (TL, KSL, tremolo), the exponent ROM
// from its total attenuation on (the level plus the envelope, which is constant between
// steps, in log units), and its phase accumulator.
struct SlotRun {
    const uint16_t *wave;
    unsigned level;
    const uint16_t *magnitude;
    uint32_t phase, increment;
};

// The chip saturates the total attenuation at 511; every total from 384 up is already
// silent, so saturating at 384 gives the same words and keeps the lookup in its table.
unsigned total_attenuation(const OplSlot &s, unsigned level) {
    unsigned attenuation = 8u * (s.envelope + level);
    return attenuation < silent_attenuation ? attenuation : silent_attenuation;
}

SlotRun start_run(const OplSlot &s, unsigned level) {
    return {wave_table[wave_select(s)].data(), level, magnitude_table.data() + total_attenuation(s, level), s.phase,
            s.increment};
}

// After an envelope step.
void refresh_attenuation(SlotRun &r, const OplSlot &s) {
    r.magnitude = magnitude_table.data() + total_attenuation(s, r.level);
}

unsigned own_phase(const SlotRun &r) { return r.phase >> 9; }

// 2. Operator output word for a 10-bit phase: wave form (log-sine) plus total attenuation,
// through the exponent ROM.
int operator_output(const SlotRun &r, unsigned phase) {
    int w = static_cast<int16_t>(r.wave[phase & 1023]);
    int negative = w >> 15;  // all ones in a negative half
    int magnitude = r.magnitude[w & 0x7FFF];
    // Negative halves are the bitwise NOT: a silent negative half gives -1, not 0.
    return magnitude ^ negative;
}

// The same for a slot whose total attenuation is silent: only the sign is left.
int silent_output(const SlotRun &r, unsigned phase) { return static_cast<int16_t>(r.wave[phase & 1023]) >> 15; }

bool silent(const SlotRun &r) { return r.magnitude == magnitude_table.data() + silent_attenuation; }

// 5. Phase accumulator: 19 bits, wrapping.
void advance_phase(SlotRun &r) { r.phase = (r.phase + r.increment) & phase_mask; }

// The feedback history takes every output of a channel's first slot.
struct Feedback {
    int previous[2];  // outputs of the two previous samples
    int enable;       // all ones when FB > 0, else 0
    unsigned shift;   // 9 - FB

    int offset() const { return ((previous[0] + previous[1]) & enable) >> shift; }
    void record(int output) {
        previous[1] = previous[0];
        previous[0] = output;
    }
};

Feedback start_feedback(const OplSlot &s, unsigned fb) {
    return {{s.previous[0], s.previous[1]}, fb ? -1 : 0, fb ? 9 - fb : 0};
}

void finish_run(OplSlot &s, const SlotRun &r) { s.phase = r.phase; }

void finish_run(OplSlot &s, const SlotRun &r, const Feedback &f) {
    s.phase = r.phase;
    s.previous[0] = static_cast<int16_t>(f.previous[0]);
    s.previous[1] = static_cast<int16_t>(f.previous[1]);
}

// A two-operator channel through a block: FM (the carrier's phase moved by the modulator's
// output of the same sample) or additive (both outputs summed). In rhythm mode the bass
// drum (channel 6) drops its modulator in additive connection and is doubled.
enum class Connection { fm, additive, bass_drum_fm, bass_drum_additive };

Connection connection_of(const OplChannel &channel, bool bass_drum) {
    if (bass_drum) return additive(channel) ? Connection::bass_drum_additive : Connection::bass_drum_fm;
    return additive(channel) ? Connection::additive : Connection::fm;
}

struct ChannelRun {
    SlotRun modulator, carrier;
    Feedback feedback_input;
};

ChannelRun start_channel_run(const OplChip &chip, int ch, unsigned tremolo) {
    const OplSlot &m = chip.slot[modulator_of_channel[ch]], &c = chip.slot[modulator_of_channel[ch] + 3];
    return {start_run(m, block_level(m, tremolo)), start_run(c, block_level(c, tremolo)),
            start_feedback(m, feedback(chip.channel[ch]))};
}

void finish_channel_run(OplChip &chip, int ch, const ChannelRun &r) {
    finish_run(chip.slot[modulator_of_channel[ch]], r.modulator, r.feedback_input);
    finish_run(chip.slot[modulator_of_channel[ch] + 3], r.carrier);
}

// Both slots silent (a released channel with its phases running): only signs are left.
bool quiet(const ChannelRun &r) { return silent(r.modulator) && silent(r.carrier); }

template <bool quiet, Connection connection>
int channel_sample(ChannelRun &r) {
    constexpr bool fm = connection == Connection::fm || connection == Connection::bass_drum_fm;
    constexpr bool bass_drum = connection == Connection::bass_drum_fm || connection == Connection::bass_drum_additive;
    unsigned modulator_phase = own_phase(r.modulator) + r.feedback_input.offset();
    int mod = quiet ? silent_output(r.modulator, modulator_phase) : operator_output(r.modulator, modulator_phase);
    r.feedback_input.record(mod);
    unsigned carrier_phase = own_phase(r.carrier) + (fm ? mod : 0);
    int car = quiet ? silent_output(r.carrier, carrier_phase) : operator_output(r.carrier, carrier_phase);
    advance_phase(r.modulator);
    advance_phase(r.carrier);
    return bass_drum ? 2 * car : fm ? car : mod + car;
}

// Two channels side by side: their samples do not depend on each other, so the processor
// can work on both feedback chains at once.
template <bool quiet, Connection a, Connection b>
void channel_pair_run(ChannelRun *runs, int32_t *mix, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i)
        mix[i] += channel_sample<quiet, a>(runs[0]) + channel_sample<quiet, b>(runs[1]);
}

template <bool quiet, Connection a>
void channel_single_run(ChannelRun *runs, int32_t *mix, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) mix[i] += channel_sample<quiet, a>(runs[0]);
}

template <bool quiet>
void channel_group_run(ChannelRun *runs, const Connection *connections, int count, int32_t *mix, uint32_t first,
                       uint32_t end) {
    using C = Connection;
    if (count == 2) {
        bool fm0 = connections[0] == C::fm, fm1 = connections[1] == C::fm;  // two melodic channels
        if (fm0 && fm1)
            channel_pair_run<quiet, C::fm, C::fm>(runs, mix, first, end);
        else if (fm0)
            channel_pair_run<quiet, C::fm, C::additive>(runs, mix, first, end);
        else if (fm1)
            channel_pair_run<quiet, C::additive, C::fm>(runs, mix, first, end);
        else
            channel_pair_run<quiet, C::additive, C::additive>(runs, mix, first, end);
        return;
    }
    switch (connections[0]) {
    case C::fm: channel_single_run<quiet, C::fm>(runs, mix, first, end); break;
    case C::additive: channel_single_run<quiet, C::additive>(runs, mix, first, end); break;
    case C::bass_drum_fm: channel_single_run<quiet, C::bass_drum_fm>(runs, mix, first, end); break;
    case C::bass_drum_additive: channel_single_run<quiet, C::bass_drum_additive>(runs, mix, first, end); break;
    }
}

// One block of one or two channels, in runs that end at their slots' envelope steps.
// A single channel 6 is the bass drum when bass_drum is set.
void channel_block(OplChip &chip, int first_channel, int count, bool bass_drum, int32_t *mix, uint32_t n,
                   uint32_t counter, unsigned tremolo) {
    OplSlot *slots[4];
    ChannelRun runs[2];
    Connection connections[2];
    for (int k = 0; k < count; ++k) {
        int ch = first_channel + k;
        slots[2 * k] = &chip.slot[modulator_of_channel[ch]];
        slots[2 * k + 1] = &chip.slot[modulator_of_channel[ch] + 3];
        runs[k] = start_channel_run(chip, ch, tremolo);
        connections[k] = connection_of(chip.channel[ch], bass_drum);
    }
    for (uint32_t first = 0; first < n;) {
        uint32_t end = n;
        for (int k = 0; k < 2 * count; ++k) end = std::min(end, run_end(*slots[k], counter, first, end));
        bool all_quiet = quiet(runs[0]) && (count == 1 || quiet(runs[1]));
        if (all_quiet)
            channel_group_run<true>(runs, connections, count, mix, first, end);
        else
            channel_group_run<false>(runs, connections, count, mix, first, end);
        for (int k = 0; k < count; ++k) {
            step_envelope(*slots[2 * k], counter + end - 1);
            step_envelope(*slots[2 * k + 1], counter + end - 1);
            refresh_attenuation(runs[k].modulator, *slots[2 * k]);
            refresh_attenuation(runs[k].carrier, *slots[2 * k + 1]);
        }
        first = end;
    }
    for (int k = 0; k < count; ++k) finish_channel_run(chip, first_channel + k, runs[k]);
}

// Channels 7 and 8 in rhythm mode through a block: hi-hat + snare and tom-tom +
// cymbal, doubled. Hi-hat, snare and cymbal play phases built from the phases of slots 13
// and 17 of the same sample and the noise bit; the tom-tom plays its own phase unmodulated.
struct RhythmRun {
    SlotRun hi_hat, tom_tom, snare, cymbal;
    Feedback hi_hat_history, tom_tom_history;  // slots 13 and 14 are channels 7 and 8's first slots
};

template <bool quiet>
int rhythm_output(const SlotRun &r, unsigned phase) {
    return quiet ? silent_output(r, phase) : operator_output(r, phase);
}

template <bool quiet>
void rhythm_run(RhythmRun &r, int32_t *mix, const uint8_t *noise_bits, uint32_t first, uint32_t end) {
    auto bit = [](unsigned value, int k) { return (value >> k) & 1; };
    for (uint32_t i = first; i < end; ++i) {
        unsigned h = own_phase(r.hi_hat), c = own_phase(r.cymbal), noise_bit = noise_bits[i];
        unsigned x = ((bit(h, 2) ^ bit(h, 7)) | bit(h, 3)) | (bit(c, 3) ^ bit(c, 5));
        unsigned hi_hat_phase = (x << 9) | (x == noise_bit ? 0xD0 : 0x34);
        unsigned cymbal_phase = x ? 0x300 : 0x100;
        unsigned snare_phase = (bit(h, 8) ? 0x200 : 0x100) ^ (noise_bit << 8);
        int hh_out = rhythm_output<quiet>(r.hi_hat, hi_hat_phase);
        int tom_out = rhythm_output<quiet>(r.tom_tom, own_phase(r.tom_tom));
        r.hi_hat_history.record(hh_out);
        r.tom_tom_history.record(tom_out);
        int sd_out = rhythm_output<quiet>(r.snare, snare_phase);
        int tc_out = rhythm_output<quiet>(r.cymbal, cymbal_phase);
        mix[i] += 2 * (hh_out + sd_out + tom_out + tc_out);
        advance_phase(r.hi_hat);
        advance_phase(r.tom_tom);
        advance_phase(r.snare);
        advance_phase(r.cymbal);
    }
}

void rhythm_block(OplChip &chip, int32_t *mix, const uint8_t *noise_bits, uint32_t n, uint32_t counter,
                  unsigned tremolo) {
    OplSlot &hh = chip.slot[slot_hi_hat], &tom = chip.slot[slot_tom_tom];
    OplSlot &sd = chip.slot[slot_snare_drum], &tc = chip.slot[slot_top_cymbal];
    RhythmRun r{start_run(hh, block_level(hh, tremolo)),
                start_run(tom, block_level(tom, tremolo)),
                start_run(sd, block_level(sd, tremolo)),
                start_run(tc, block_level(tc, tremolo)),
                start_feedback(hh, 0),
                start_feedback(tom, 0)};
    for (uint32_t first = 0; first < n;) {
        uint32_t end = n;
        for (OplSlot *s : {&hh, &tom, &sd, &tc}) end = std::min(end, run_end(*s, counter, first, end));
        if (silent(r.hi_hat) && silent(r.tom_tom) && silent(r.snare) && silent(r.cymbal))
            rhythm_run<true>(r, mix, noise_bits, first, end);
        else
            rhythm_run<false>(r, mix, noise_bits, first, end);
        for (OplSlot *s : {&hh, &tom, &sd, &tc}) step_envelope(*s, counter + end - 1);
        refresh_attenuation(r.hi_hat, hh);
        refresh_attenuation(r.tom_tom, tom);
        refresh_attenuation(r.snare, sd);
        refresh_attenuation(r.cymbal, tc);
        first = end;
    }
    finish_run(hh, r.hi_hat, r.hi_hat_history);
    finish_run(tom, r.tom_tom, r.tom_tom_history);
    finish_run(sd, r.snare);
    finish_run(tc, r.cymbal);
}

// 3. Sum of the channels, clipped to 16 bits.
int16_t clip(int32_t sum) { return static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum); }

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

uint32_t samples_to_next_lfo_step(const OplChip &chip) { return 64 - ((chip.tremolo_clock + 1) & 63); }

void generate_block(OplChip &chip, int16_t *out, uint32_t n) {
    int32_t mix[max_block] = {};
    uint8_t noise_bits[max_block];
    advance_lfos(chip, n);
    unsigned tremolo = chip.tremolo_value;
    uint32_t counter = chip.eg_counter + 1;  // the EG counter's value in the first sample's step
    bool rhythm = rhythm_mode(chip);
    advance_noise(chip, noise_bits, n);
    for (int ch = 0; ch < 6; ch += 2) channel_block(chip, ch, 2, false, mix, n, counter, tremolo);
    if (rhythm) {
        channel_block(chip, 6, 1, true, mix, n, counter, tremolo);
        rhythm_block(chip, mix, noise_bits, n, counter, tremolo);
    } else {
        channel_block(chip, 6, 2, false, mix, n, counter, tremolo);
        channel_block(chip, 8, 1, false, mix, n, counter, tremolo);
    }
    for (uint32_t i = 0; i < n; ++i) out[i] = clip(mix[i]);
    chip.eg_counter += n;
}

}  // namespace opl
