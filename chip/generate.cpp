// Native samples. One sample of the chip, in order:
//   1. every slot, a channel's first slot before its second:
//      1.1 the feedback input of a first slot, from its own two previous words;
//      1.2 the attenuation of this sample from the envelope as it stands, then the envelope
//          work, which also takes a key-on;
//      1.3 the phase of this sample, taken before its increment; then the increment (a
//          key-on starts the accumulator again from 0);
//      1.4 one step of the noise register per slot;
//      1.5 the output word from the phase, the modulation and the attenuation;
//   2. the output: channels 0-5 and the first slots of channels 6-8 of this sample, the
//      second slots of channels 6-8 of the previous sample, clipped to 16 bits;
//   3. the clocks for the next sample: AM level, PM position, envelope counter.
// The writes due after the sample follow (opl3.cpp).
//
// Samples are made in blocks in which no LFO moves and no global register changes, a
// group of channels at a time (two melodic channels side by side, the bass drum, the
// four other rhythm slots), in runs that end at an envelope event of one of the group's
// slots or at a write to the group. Slots of different groups do not depend on each other
// within a sample, and a slot's attenuation is constant between its envelope events, so
// the result is the chip's. Silent slots put out only signs, which follow from their
// phases alone and are worked out without the per-sample work of a sounding slot.
#include <algorithm>
#include <bit>

#include "registers.h"
#include "rom_tables.h"

namespace opl {

namespace {

// Through a run the 19-bit phase accumulator and its increment are held in the top 19 bits
// of a word, so that the accumulator wraps by itself and its top bit is the sign half.
constexpr int run_phase_shift = 13;
constexpr uint64_t never = ~uint64_t{0};

// The clocks, counted in native samples n from reset; stage 3 moves them on.
// The AM LFO: a triangle over 210 positions of 64 samples (period 13440).
constexpr unsigned tremolo_step = 64, tremolo_positions = 210;
// The PM LFO: 8 positions of 1024 samples (period 8192).
constexpr unsigned vibrato_step = 1024, vibrato_positions = 8;

unsigned tremolo_level(uint64_t n, bool deep) {
    unsigned position = static_cast<unsigned>(n / tremolo_step % tremolo_positions);
    unsigned triangle = position < tremolo_positions / 2 ? position : tremolo_positions - position;
    return deep ? triangle >> 2 : triangle >> 4;
}

unsigned vibrato_position(uint64_t n) { return static_cast<unsigned>(n / vibrato_step % vibrato_positions); }

// The envelope counter ticks at the end of every odd sample; the envelope work of sample n
// reads it latched one tick late, T = max(0, n / 2 - 1), of which only the low 13 bits
// count. Every pair of samples 2k + 2, 2k + 3 shares T = k.
struct EnvelopeCounter {
    unsigned lowest_bit;  // 1 + the index of T's lowest set bit; 0 when T is 0
    unsigned low_bits;    // T mod 4
    unsigned odd;         // n mod 2
};

EnvelopeCounter envelope_counter(uint64_t n) {
    unsigned t = static_cast<unsigned>((n < 2 ? 0 : n / 2 - 1) & 8191);
    return {t ? 1u + static_cast<unsigned>(std::countr_zero(t)) : 0u, t & 3, static_cast<unsigned>(n & 1)};
}

// 1.1 The feedback history takes every output of a channel's first slot.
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

// 1.2 The envelope. The register rate of the current state; a key-on sample
// takes the attack rate.
unsigned register_rate(const OplSlot &s, bool key_on_sample) {
    if (key_on_sample) return attack_rate(s);
    switch (s.eg_state) {
    case eg_attack: return attack_rate(s);
    case eg_decay: return decay_rate(s);
    case eg_sustain: return sustaining(s) ? 0 : release_rate(s);
    default: return release_rate(s);
    }
}

unsigned rate_high(unsigned rate) { return std::min(rate >> 2, 15u); }

unsigned sustain_point(const OplSlot &s) { return sustain_level(s) == 15 ? 31 : sustain_level(s); }  // of E >> 4

// Increment 0, 1, 2 or 4 of an effective rate in a sample. Rates below 48 step in odd
// samples only, once per 2^(13 - rate_hi) samples (5/4, 6/4, 7/4 as often with the low
// bits); rates 48-59 step every sample by a pattern; rates from 60 on by 4.
unsigned envelope_increment(unsigned rate, EnvelopeCounter counter) {
    if (rate == 0) return 0;
    unsigned high = rate_high(rate), low = rate & 3, size;
    if (high < 12) {
        unsigned e = high + counter.lowest_bit;
        size = !counter.odd ? 0 : e == 12 ? 1 : e == 13 ? (low >> 1) & 1 : e == 14 ? low & 1 : 0;
    } else if (high < 15) {
        static constexpr uint8_t extra[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
        size = std::min(high - 12 + extra[low][counter.low_bits], 3u);
        if (size == 0) size = counter.odd;
    } else {
        size = 3;
    }
    return size ? 1u << (size - 1) : 0;
}

// The envelope work of one slot in sample n. Returns true in its key-on sample: the key
// found on while the state is release.
bool envelope_work(OplSlot &s, uint64_t n) {
    bool key = s.key != 0, key_on_sample = key && s.eg_state == eg_release;
    unsigned rate = effective_rate(s, register_rate(s, key_on_sample));
    unsigned increment = envelope_increment(rate, envelope_counter(n));
    int e = s.envelope;
    if (key_on_sample) {
        if (rate_high(rate) == 15) e = 0;  // the instant attack exists only here
    } else if (e >= static_cast<int>(envelope_off) && s.eg_state != eg_attack) {
        e = 511;
    } else if (s.eg_state == eg_attack) {
        if (e == 0)
            s.eg_state = eg_decay;  // a whole sample without a step
        else if (key && increment && !attack_stalls(rate_high(rate)))
            e += (~e * static_cast<int>(increment)) >> 3;  // E - ceil((E + 1) inc / 8)
    } else if (s.eg_state == eg_decay && static_cast<unsigned>(e >> 4) == sustain_point(s)) {
        s.eg_state = eg_sustain;  // also a whole sample without a step
    } else {
        e += static_cast<int>(increment);
    }
    s.envelope = static_cast<uint16_t>(e);
    if (key_on_sample) s.eg_state = eg_attack;
    if (!key) s.eg_state = eg_release;
    return key_on_sample;
}

// The first sample from n on in which an effective rate (not 0) has an increment.
uint64_t next_envelope_step(unsigned rate, uint64_t n) {
    unsigned high = rate_high(rate), low = rate & 3;
    if (high >= 13 || (high == 12 && low != 0)) return n;  // every sample
    if (high == 12) return n | 1;                          // odd samples
    // Odd samples n = 2T + 3 whose T has its lowest set bit at 11 - high, or one or two
    // higher with the low rate bits 2 and 1.
    uint64_t odd = n | 1, t = odd < 3 ? 1 : (odd - 3) / 2;
    unsigned k = 11 - high;
    for (uint64_t u = (t + (uint64_t{1} << k) - 1) >> k;; ++u) {
        bool steps = (u & 1) || ((u & 3) == 2 && (low & 2)) || ((u & 7) == 4 && (low & 1));
        if (steps) return 2 * (u << k) + 3;
    }
}

// The first sample from n on whose envelope work may change the slot, or never. Samples
// before it leave the envelope and the state as they are.
uint64_t next_envelope_event(const OplSlot &s, uint64_t n) {
    bool key = s.key != 0;
    if (key != (s.eg_state != eg_release)) return n;  // a key-on or a key-off is due
    unsigned e = s.envelope;
    if (s.eg_state == eg_attack) {
        if (e == 0) return n;
    } else if (e >= envelope_off) {
        return e == 511 ? never : n;
    } else if (s.eg_state == eg_decay && (e >> 4) == sustain_point(s)) {
        return n;
    }
    unsigned rate = effective_rate(s, register_rate(s, false));
    if (rate == 0 || (s.eg_state == eg_attack && attack_stalls(rate_high(rate)))) return never;
    return next_envelope_step(rate, n);
}

// The same, kept in the slot from the run before unless a write has changed the slot.
uint64_t known_envelope_event(const OplSlot &s, uint64_t n) {
    return s.next_event >= n ? s.next_event : next_envelope_event(s, n);
}

// What a slot adds to its envelope in the log domain for the whole block: TL, KSL, tremolo.
unsigned block_level(const OplSlot &s, unsigned tremolo) { return s.level + (tremolo & s.tremolo_mask); }

// A slot through a run: its wave form, its level (TL, KSL, tremolo), the exponent ROM
// from its total attenuation on (the level plus the envelope, constant between envelope
// events, in log units), and its phase accumulator.
struct SlotRun {
    const uint16_t *wave;
    unsigned level;
    const uint16_t *magnitude;
    uint32_t phase, increment;  // shifted by run_phase_shift
};

// The chip saturates the total attenuation at 511; every total from 384 up is already
// silent, so saturating at 384 gives the same words and keeps the lookup in its table.
unsigned total_attenuation(const OplSlot &s, unsigned level) {
    unsigned attenuation = 8u * (s.envelope + level);
    return attenuation < silent_attenuation ? attenuation : silent_attenuation;
}

SlotRun start_run(const OplSlot &s, unsigned tremolo) {
    unsigned level = block_level(s, tremolo);
    return {wave_table[wave_select(s)].data(), level, magnitude_table.data() + total_attenuation(s, level),
            s.phase << run_phase_shift, s.increment << run_phase_shift};
}

// After an envelope event.
void refresh_attenuation(SlotRun &r, const OplSlot &s) {
    r.magnitude = magnitude_table.data() + total_attenuation(s, r.level);
}

// 1.3 The phase of this sample is the accumulator's top ten bits before the increment.
unsigned own_phase(const SlotRun &r) { return r.phase >> (9 + run_phase_shift); }

void advance_phase(SlotRun &r) { r.phase += r.increment; }

// 1.4 The noise register steps 36 times a sample, once per slot; the hi-hat (slot 13)
// reads bit 0 after 13 steps and the snare (slot 16) after 16, which are the register's
// bits 13 and 16 at the start of the sample.
void advance_noise(OplChip &chip, uint8_t *bits, uint32_t n) {
    uint32_t noise = chip.noise;
    for (uint32_t i = 0; i < n; ++i) {
        bits[i] = static_cast<uint8_t>((noise >> 13 & 1) | (noise >> 16 & 1) << 1);
        noise = noise_sample_step(noise);
    }
    chip.noise = noise;
}

// 1.5 Operator output word for a 10-bit phase: wave form (log-sine) plus total
// attenuation, through the exponent ROM.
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

template <bool quiet>
int slot_output(const SlotRun &r, unsigned phase) {
    return quiet ? silent_output(r, phase) : operator_output(r, phase);
}

// The envelope work at the end of a run, for the slots whose event it is; a key-on
// sample starts the accumulator again, from 0 plus this sample's increment.
void envelope_event(OplSlot &s, SlotRun &r, uint64_t n, uint64_t &event) {
    if (event != n) return;
    if (envelope_work(s, n)) r.phase = r.increment;
    refresh_attenuation(r, s);
    event = next_envelope_event(s, n + 1);
}

// 2. A channel's words: FM (the carrier's phase moved by the modulator's word of the same
// sample) or additive (both words summed). In rhythm mode the bass drum (channel 6) drops
// its modulator in additive connection and is doubled. The second slots of channels 6-8
// are heard one sample late.
enum class Connection { fm, additive, bass_drum_fm, bass_drum_additive };

Connection connection_of(const OplChannel &channel, bool bass_drum) {
    if (bass_drum) return additive(channel) ? Connection::bass_drum_additive : Connection::bass_drum_fm;
    return additive(channel) ? Connection::additive : Connection::fm;
}

struct ChannelRun {
    SlotRun modulator, carrier;
    Feedback feedback_input;
    int late_carrier;  // the carrier's word of the previous sample
};

// Both slots silent (a released channel with its phases running): only signs are left.
bool quiet(const ChannelRun &r) { return silent(r.modulator) && silent(r.carrier); }

template <bool quiet, Connection connection, bool late>
[[gnu::always_inline]] inline int channel_sample(ChannelRun &r) {
    constexpr bool fm = connection == Connection::fm || connection == Connection::bass_drum_fm;
    constexpr bool bass_drum = connection == Connection::bass_drum_fm || connection == Connection::bass_drum_additive;
    unsigned modulator_phase = own_phase(r.modulator) + r.feedback_input.offset();
    int mod = slot_output<quiet>(r.modulator, modulator_phase);
    r.feedback_input.record(mod);
    unsigned carrier_phase = own_phase(r.carrier) + (fm ? mod : 0);
    int car = slot_output<quiet>(r.carrier, carrier_phase);
    advance_phase(r.modulator);
    advance_phase(r.carrier);
    if (late) std::swap(car, r.late_carrier);
    return bass_drum ? 2 * car : fm ? car : mod + car;
}

// Two channels side by side: their samples do not depend on each other, so the processor
// can work on both feedback chains at once.
// The runs are copied in and out: the mix's stores could otherwise reach them, and every
// sample would wait for its state to go through memory.
template <bool quiet, bool late, Connection a, Connection b>
void channel_pair_run(ChannelRun *runs, int32_t *mix, uint32_t first, uint32_t end) {
    ChannelRun r0 = runs[0], r1 = runs[1];
    for (uint32_t i = first; i < end; ++i)
        mix[i] += channel_sample<quiet, a, late>(r0) + channel_sample<quiet, b, late>(r1);
    runs[0] = r0;
    runs[1] = r1;
}

template <bool quiet, bool late, Connection a>
void channel_single_run(ChannelRun *runs, int32_t *mix, uint32_t first, uint32_t end) {
    ChannelRun r = runs[0];
    for (uint32_t i = first; i < end; ++i) mix[i] += channel_sample<quiet, a, late>(r);
    runs[0] = r;
}

template <bool quiet, bool late>
void channel_group_run(ChannelRun *runs, const Connection *connections, int count, int32_t *mix, uint32_t first,
                       uint32_t end) {
    using C = Connection;
    if (count == 2) {
        bool fm0 = connections[0] == C::fm, fm1 = connections[1] == C::fm;  // two melodic channels
        if (fm0 && fm1)
            channel_pair_run<quiet, late, C::fm, C::fm>(runs, mix, first, end);
        else if (fm0)
            channel_pair_run<quiet, late, C::fm, C::additive>(runs, mix, first, end);
        else if (fm1)
            channel_pair_run<quiet, late, C::additive, C::fm>(runs, mix, first, end);
        else
            channel_pair_run<quiet, late, C::additive, C::additive>(runs, mix, first, end);
        return;
    }
    switch (connections[0]) {
    case C::fm: channel_single_run<quiet, late, C::fm>(runs, mix, first, end); break;
    case C::additive: channel_single_run<quiet, late, C::additive>(runs, mix, first, end); break;
    case C::bass_drum_fm: channel_single_run<quiet, late, C::bass_drum_fm>(runs, mix, first, end); break;
    case C::bass_drum_additive: channel_single_run<quiet, late, C::bass_drum_additive>(runs, mix, first, end); break;
    }
}

// The sign of a wave 0 slot at phase accumulator values start, start + increment, ...:
// the accumulator's top bit, as 0 or -1; 0 for the other wave forms, which have no
// negative half.
void add_signs(int32_t *mix, uint32_t count, uint32_t start, uint32_t increment, int scale) {
    uint32_t phase = start;
    for (uint32_t i = 0; i < count; ++i, phase += increment) mix[i] -= scale * static_cast<int>(phase >> 31);
}

int sign_at(uint32_t phase) { return -static_cast<int>(phase >> 31); }

// Whether any of count accumulator values start, start + increment, ... lies exactly at the
// start of a half wave.
bool reaches_half_start(uint32_t count, uint32_t start, uint32_t increment) {
    uint32_t phase = start, found = 0;
    for (uint32_t i = 0; i < count; ++i, phase += increment) found |= (phase & (511u << (9 + run_phase_shift))) == 0;
    return found != 0;
}

// A channel whose two slots are silent puts out only signs: -1 where a sine (wave 0) is in
// its negative half, else 0. Feedback and modulation by such words move a phase by at most
// -1, which changes a sign only where the phase is exactly at the start of a half (0 or
// 512); without such a phase in the run the words follow from each slot's own phase alone,
// each sample independently. Returns false, having done nothing, when the run has one.
template <bool late>
bool signs_run(ChannelRun &r, Connection connection, int32_t *mix, uint32_t first, uint32_t end) {
    const bool fm = connection == Connection::fm || connection == Connection::bass_drum_fm;
    const bool bass_drum = connection == Connection::bass_drum_fm || connection == Connection::bass_drum_additive;
    const bool modulator_signed = r.modulator.wave == wave_table[0].data();
    const bool carrier_signed = r.carrier.wave == wave_table[0].data();
    const uint32_t pm = r.modulator.phase, im = r.modulator.increment, pc = r.carrier.phase, ic = r.carrier.increment;
    const uint32_t count = end - first;
    if (modulator_signed && r.feedback_input.enable && reaches_half_start(count, pm, im)) return false;
    if (carrier_signed && fm && modulator_signed && reaches_half_start(count, pc, ic)) return false;
    const int scale = bass_drum ? 2 : 1;
    if (modulator_signed && !fm && !bass_drum) add_signs(mix + first, count, pm, im, 1);
    if (carrier_signed) {
        if (late) {
            mix[first] += scale * r.late_carrier;
            add_signs(mix + first + 1, count - 1, pc, ic, scale);
        } else {
            add_signs(mix + first, count, pc, ic, scale);
        }
    } else if (late) {
        mix[first] += scale * r.late_carrier;
    }
    if (late) r.late_carrier = carrier_signed ? sign_at(pc + (count - 1) * ic) : 0;
    // The feedback history keeps the modulator's last two words.
    int *history = r.feedback_input.previous;
    history[1] = count >= 2 ? (modulator_signed ? sign_at(pm + (count - 2) * im) : 0) : history[0];
    history[0] = modulator_signed ? sign_at(pm + (count - 1) * im) : 0;
    r.modulator.phase = pm + count * im;
    r.carrier.phase = pc + count * ic;
    return true;
}

// A quiet channel sample by sample; one never given a frequency (both increments 0, no
// feedback) stands still, so after its first sample, which may be the late carrier's last
// word, every sample is the same.
template <bool late>
void quiet_run(ChannelRun &r, Connection connection, int32_t *mix, uint32_t first, uint32_t end) {
    if (r.modulator.increment != 0 || r.carrier.increment != 0 || r.feedback_input.enable || end - first < 2) {
        channel_group_run<true, late>(&r, &connection, 1, mix, first, end);
        return;
    }
    channel_group_run<true, late>(&r, &connection, 1, mix, first, first + 1);
    int32_t word = 0;
    channel_group_run<true, late>(&r, &connection, 1, &word, 0, 1);
    for (uint32_t i = first + 1; i < end; ++i) mix[i] += word;
}

// One run of one or two channels: two sounding channels side by side, a quiet one by its
// signs alone.
template <bool late>
void group_run(ChannelRun *runs, const Connection *connections, int count, int32_t *mix, uint32_t first, uint32_t end) {
    if (count == 2 && !quiet(runs[0]) && !quiet(runs[1])) {
        channel_group_run<false, late>(runs, connections, 2, mix, first, end);
        return;
    }
    for (int k = 0; k < count; ++k) {
        if (!quiet(runs[k]))
            channel_group_run<false, late>(&runs[k], &connections[k], 1, mix, first, end);
        else if (!signs_run<late>(runs[k], connections[k], mix, first, end))
            quiet_run<late>(runs[k], connections[k], mix, first, end);
    }
}

// The samples first..end of a block for one or two channels, in runs that end at their
// slots' envelope events. A single channel 6 is the bass drum when bass_drum is set.
void channel_block(OplChip &chip, int first_channel, int count, bool bass_drum, int32_t *mix, uint32_t first,
                   uint32_t end) {
    const uint64_t start = chip.clock;
    const unsigned tremolo = chip.tremolo_value;
    const bool late = first_channel >= 6;
    OplSlot *slots[4];
    SlotRun *slot_runs[4];
    uint64_t events[4];
    ChannelRun runs[2];
    Connection connections[2];
    for (int k = 0; k < count; ++k) {
        int ch = first_channel + k;
        OplSlot &m = chip.slot[modulator_of_channel[ch]], &c = chip.slot[modulator_of_channel[ch] + 3];
        slots[2 * k] = &m;
        slots[2 * k + 1] = &c;
        runs[k] = {start_run(m, tremolo), start_run(c, tremolo), start_feedback(m, feedback(chip.channel[ch])),
                   c.previous[0]};
        slot_runs[2 * k] = &runs[k].modulator;
        slot_runs[2 * k + 1] = &runs[k].carrier;
        connections[k] = connection_of(chip.channel[ch], bass_drum);
    }
    for (int k = 0; k < 2 * count; ++k) events[k] = known_envelope_event(*slots[k], start + first);
    while (first < end) {
        uint64_t next_event = *std::min_element(events, events + 2 * count);
        uint32_t run_end = next_event < start + end ? static_cast<uint32_t>(next_event - start) + 1 : end;
        if (late)
            group_run<true>(runs, connections, count, mix, first, run_end);
        else
            group_run<false>(runs, connections, count, mix, first, run_end);
        for (int k = 0; k < 2 * count; ++k) envelope_event(*slots[k], *slot_runs[k], start + run_end - 1, events[k]);
        first = run_end;
    }
    for (int k = 0; k < 2 * count; ++k) slots[k]->next_event = events[k];
    for (int k = 0; k < count; ++k) {
        OplSlot &m = *slots[2 * k], &c = *slots[2 * k + 1];
        m.phase = runs[k].modulator.phase >> run_phase_shift;
        m.previous[0] = static_cast<int16_t>(runs[k].feedback_input.previous[0]);
        m.previous[1] = static_cast<int16_t>(runs[k].feedback_input.previous[1]);
        c.phase = runs[k].carrier.phase >> run_phase_shift;
        c.previous[0] = static_cast<int16_t>(runs[k].late_carrier);
    }
}

// Channels 7 and 8 in rhythm mode: hi-hat + snare and tom-tom + cymbal, doubled. The
// hi-hat, snare and cymbal play phases made from the phases of slots 13 and 17 of this
// sample, the cymbal phase latched in the previous rhythm sample and the noise bits; the
// tom-tom plays its own phase unmodulated. Snare and cymbal, channels 7 and 8's second
// slots, are heard one sample late.
struct RhythmRun {
    SlotRun hi_hat, tom_tom, snare, cymbal;
    Feedback hi_hat_history, tom_tom_history;  // slots 13 and 14 are channels 7 and 8's first slots
    unsigned cymbal_latch;
    int late_snare, late_cymbal;
};

unsigned bit(unsigned value, int k) { return (value >> k) & 1; }

template <bool quiet>
void rhythm_run(RhythmRun &r, int32_t *mix, const uint8_t *noise_bits, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) {
        unsigned h = own_phase(r.hi_hat), c = own_phase(r.cymbal), latch = r.cymbal_latch;
        unsigned noise_hi_hat = noise_bits[i] & 1, noise_snare = noise_bits[i] >> 1;
        unsigned h27 = bit(h, 2) ^ bit(h, 7);
        unsigned x_hi_hat = h27 | (bit(h, 3) ^ bit(latch, 5)) | (bit(latch, 3) ^ bit(latch, 5));
        unsigned x_cymbal = h27 | (bit(h, 3) ^ bit(c, 5)) | (bit(c, 3) ^ bit(c, 5));
        unsigned hi_hat_phase = x_hi_hat << 9 | ((x_hi_hat ^ noise_hi_hat) ? 0xD0 : 0x34);
        unsigned snare_phase = bit(h, 8) << 9 | (bit(h, 8) ^ noise_snare) << 8;
        unsigned cymbal_phase = x_cymbal << 9 | 0x80;
        r.cymbal_latch = c;
        int hh_out = slot_output<quiet>(r.hi_hat, hi_hat_phase);
        int tom_out = slot_output<quiet>(r.tom_tom, own_phase(r.tom_tom));
        r.hi_hat_history.record(hh_out);
        r.tom_tom_history.record(tom_out);
        int sd_out = slot_output<quiet>(r.snare, snare_phase);
        int tc_out = slot_output<quiet>(r.cymbal, cymbal_phase);
        mix[i] += 2 * (hh_out + tom_out + r.late_snare + r.late_cymbal);
        r.late_snare = sd_out;
        r.late_cymbal = tc_out;
        advance_phase(r.hi_hat);
        advance_phase(r.tom_tom);
        advance_phase(r.snare);
        advance_phase(r.cymbal);
    }
}

// The rhythm slots all silent: only signs are left, and a sign is bit 9 of the phase
// played, which the noise never touches.
void rhythm_signs_run(RhythmRun &r, int32_t *mix, uint32_t first, uint32_t end) {
    const unsigned hi_hat_signed = r.hi_hat.wave == wave_table[0].data();
    const unsigned tom_tom_signed = r.tom_tom.wave == wave_table[0].data();
    const unsigned snare_signed = r.snare.wave == wave_table[0].data();
    const unsigned cymbal_signed = r.cymbal.wave == wave_table[0].data();
    if (!hi_hat_signed && !cymbal_signed) {
        // Only the tom-tom's own sign and the snare's, which is bit 8 of the hi-hat's phase.
        uint32_t count = end - first;
        if (tom_tom_signed) add_signs(mix + first, count, r.tom_tom.phase, r.tom_tom.increment, 2);
        mix[first] += 2 * (r.late_snare + r.late_cymbal);
        if (snare_signed) add_signs(mix + first + 1, count - 1, r.hi_hat.phase << 1, r.hi_hat.increment << 1, 2);
        auto tom_word = [&](uint32_t i) {
            return tom_tom_signed ? sign_at(r.tom_tom.phase + i * r.tom_tom.increment) : 0;
        };
        if (count >= 2) r.tom_tom_history.record(tom_word(count - 2));
        r.tom_tom_history.record(tom_word(count - 1));
        if (count >= 2) r.hi_hat_history.record(0);
        r.hi_hat_history.record(0);
        r.late_snare = snare_signed ? sign_at((r.hi_hat.phase + (count - 1) * r.hi_hat.increment) << 1) : 0;
        r.late_cymbal = 0;
        r.cymbal_latch = (r.cymbal.phase + (count - 1) * r.cymbal.increment) >> (9 + run_phase_shift);
        r.hi_hat.phase += count * r.hi_hat.increment;
        r.tom_tom.phase += count * r.tom_tom.increment;
        r.snare.phase += count * r.snare.increment;
        r.cymbal.phase += count * r.cymbal.increment;
        return;
    }
    uint32_t hi_hat = r.hi_hat.phase, tom_tom = r.tom_tom.phase, cymbal = r.cymbal.phase;
    unsigned latch = r.cymbal_latch;
    int late_snare = r.late_snare, late_cymbal = r.late_cymbal;
    for (uint32_t i = first; i < end; ++i) {
        unsigned h = hi_hat >> (9 + run_phase_shift), c = cymbal >> (9 + run_phase_shift);
        unsigned h27 = bit(h, 2) ^ bit(h, 7);
        unsigned x_hi_hat = h27 | (bit(h, 3) ^ bit(latch, 5)) | (bit(latch, 3) ^ bit(latch, 5));
        unsigned x_cymbal = h27 | (bit(h, 3) ^ bit(c, 5)) | (bit(c, 3) ^ bit(c, 5));
        latch = c;
        int hh_word = -static_cast<int>(x_hi_hat & hi_hat_signed);
        int tom_word = -static_cast<int>(bit(tom_tom, 31) & tom_tom_signed);
        r.hi_hat_history.record(hh_word);  // slots 13 and 14 keep their words as feedback history
        r.tom_tom_history.record(tom_word);
        mix[i] += 2 * (hh_word + tom_word + late_snare + late_cymbal);
        late_snare = -static_cast<int>(bit(h, 8) & snare_signed);
        late_cymbal = -static_cast<int>(x_cymbal & cymbal_signed);
        hi_hat += r.hi_hat.increment;
        tom_tom += r.tom_tom.increment;
        cymbal += r.cymbal.increment;
    }
    uint32_t count = end - first;
    r.hi_hat.phase = hi_hat;
    r.tom_tom.phase = tom_tom;
    r.snare.phase += count * r.snare.increment;
    r.cymbal.phase = cymbal;
    r.cymbal_latch = latch;
    r.late_snare = late_snare;
    r.late_cymbal = late_cymbal;
}

void rhythm_block(OplChip &chip, int32_t *mix, const uint8_t *noise_bits, uint32_t first, uint32_t end) {
    const uint64_t start = chip.clock;
    const unsigned tremolo = chip.tremolo_value;
    OplSlot &hh = chip.slot[slot_hi_hat], &tom = chip.slot[slot_tom_tom];
    OplSlot &sd = chip.slot[slot_snare_drum], &tc = chip.slot[slot_top_cymbal];
    RhythmRun r{start_run(hh, tremolo), start_run(tom, tremolo), start_run(sd, tremolo),
                start_run(tc, tremolo), start_feedback(hh, 0),   start_feedback(tom, 0),
                chip.cymbal_latch,      sd.previous[0],          tc.previous[0]};
    OplSlot *slots[4] = {&hh, &tom, &sd, &tc};
    SlotRun *slot_runs[4] = {&r.hi_hat, &r.tom_tom, &r.snare, &r.cymbal};
    uint64_t events[4];
    for (int k = 0; k < 4; ++k) events[k] = known_envelope_event(*slots[k], start + first);
    while (first < end) {
        uint64_t next_event = *std::min_element(events, events + 4);
        uint32_t run_end = next_event < start + end ? static_cast<uint32_t>(next_event - start) + 1 : end;
        if (silent(r.hi_hat) && silent(r.tom_tom) && silent(r.snare) && silent(r.cymbal))
            rhythm_signs_run(r, mix, first, run_end);
        else
            rhythm_run<false>(r, mix, noise_bits, first, run_end);
        for (int k = 0; k < 4; ++k) envelope_event(*slots[k], *slot_runs[k], start + run_end - 1, events[k]);
        first = run_end;
    }
    for (int k = 0; k < 4; ++k) slots[k]->next_event = events[k];
    hh.phase = r.hi_hat.phase >> run_phase_shift;
    hh.previous[0] = static_cast<int16_t>(r.hi_hat_history.previous[0]);
    hh.previous[1] = static_cast<int16_t>(r.hi_hat_history.previous[1]);
    tom.phase = r.tom_tom.phase >> run_phase_shift;
    tom.previous[0] = static_cast<int16_t>(r.tom_tom_history.previous[0]);
    tom.previous[1] = static_cast<int16_t>(r.tom_tom_history.previous[1]);
    sd.phase = r.snare.phase >> run_phase_shift;
    sd.previous[0] = static_cast<int16_t>(r.late_snare);
    tc.phase = r.cymbal.phase >> run_phase_shift;
    tc.previous[0] = static_cast<int16_t>(r.late_cymbal);
    chip.cymbal_latch = static_cast<uint16_t>(r.cymbal_latch);
}

// 2. Sum of the channels, clipped to 16 bits.
int16_t clip(int32_t sum) { return static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum); }

// Channel groups: channels 0+1, 2+3, 4+5, then 6+7 and 8 in melodic mode, or the bass
// drum (6) and the other rhythm slots (7+8) in rhythm mode.
constexpr int channel_groups = 5;

int channel_group_of_channel(const OplChip &chip, int ch) {
    if (ch == 7) return rhythm_mode(chip) ? 4 : 3;
    return ch / 2;
}

void group_block(OplChip &chip, int group, int32_t *mix, const uint8_t *noise_bits, uint32_t first, uint32_t end) {
    bool rhythm = rhythm_mode(chip);
    if (group < 3)
        channel_block(chip, 2 * group, 2, false, mix, first, end);
    else if (group == 3)
        channel_block(chip, 6, rhythm ? 1 : 2, rhythm, mix, first, end);
    else if (rhythm)
        rhythm_block(chip, mix, noise_bits, first, end);
    else
        channel_block(chip, 8, 1, false, mix, first, end);
}

}  // namespace

uint32_t samples_to_block_end(const OplChip &chip) {
    // The AM level changes with the position, and one sample after a depth change.
    if (chip.tremolo_value != tremolo_level(chip.clock, tremolo_deep(chip))) return 1;
    return tremolo_step - static_cast<uint32_t>(chip.clock % tremolo_step);
}

int channel_group_of_write(const OplChip &chip, unsigned reg) {
    if (reg > 0xFF) return -1;
    if (reg >= 0x20 && (reg < 0xA0 || reg >= 0xE0)) {
        int slot = slot_of_offset[reg & 0x1F];
        return slot < 0 ? -1 : channel_group_of_channel(chip, channel_of_slot[slot]);
    }
    unsigned low = reg & 0x0F;
    if (low <= 8 && (reg >> 4 == 0xA || reg >> 4 == 0xB || reg >> 4 == 0xC))
        return channel_group_of_channel(chip, static_cast<int>(low));
    return -1;
}

void generate_block(OplChip &chip, int16_t *out, uint32_t n, const BlockWrite *writes, uint32_t write_count) {
    int32_t mix[max_block] = {};
    uint8_t noise_bits[max_block];
    advance_noise(chip, noise_bits, n);
    for (int group = 0; group < channel_groups; ++group) {
        uint32_t first = 0;
        for (uint32_t k = 0; k < write_count; ++k) {
            if (writes[k].group != group) continue;
            if (writes[k].offset >= first) {
                group_block(chip, group, mix, noise_bits, first, writes[k].offset + 1);
                first = writes[k].offset + 1;
            }
            write_register(chip, writes[k].reg, writes[k].value);
        }
        if (first < n) group_block(chip, group, mix, noise_bits, first, n);
    }
    for (uint32_t i = 0; i < n; ++i) out[i] = clip(mix[i]);

    // 3. The clocks for the next sample, before the writes due after this one.
    chip.clock += n;
    chip.tremolo_value = static_cast<uint8_t>(tremolo_level(chip.clock, tremolo_deep(chip)));
    if (vibrato_position(chip.clock) != chip.vibrato_position) set_vibrato_position(chip, vibrato_position(chip.clock));
}

}  // namespace opl
