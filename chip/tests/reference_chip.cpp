#include "reference_chip.h"

#include "registers.h"
#include "resampler.h"
#include "rom_tables.h"

namespace reference {

namespace {

using namespace opl;

// The envelope counter as the envelope work of sample n reads it: a count of sample pairs,
// ticking at the end of every odd sample, latched one pair late.
struct EnvelopeCounter {
    unsigned lowest_bit_plus_one;  // A: 1 + the index of the lowest set bit of T, 0 when T is 0 (mod 8192)
    unsigned low_bits;             // L: T mod 4
    unsigned parity;               // p: n mod 2
};

EnvelopeCounter envelope_counter(uint64_t n) {
    unsigned t = static_cast<unsigned>((n < 2 ? 0 : n / 2 - 1) & 8191);
    unsigned a = 0;
    if (t) {
        a = 1;
        while (!(t >> (a - 1) & 1)) ++a;
    }
    return {a, t & 3, static_cast<unsigned>(n & 1)};
}

// AM level of sample n: a triangle over 210 positions of 64 samples.
unsigned tremolo_level(uint64_t n, bool deep) {
    unsigned p = static_cast<unsigned>(n / 64 % 210);
    unsigned triangle = p < 105 ? p : 210 - p;
    return deep ? triangle >> 2 : triangle >> 4;
}

// PM offset of sample n for an F-number: eight positions of 1024 samples.
int vibrato_offset(uint64_t n, unsigned f_number, bool deep) {
    unsigned q = static_cast<unsigned>(n / 1024 % 8);
    int f = static_cast<int>((f_number >> 7) >> (deep ? 0 : 1));
    const int offsets[8] = {0, f >> 1, f, f >> 1, 0, -(f >> 1), -f, -(f >> 1)};
    return offsets[q];
}

unsigned phase_increment(const OplChip &chip, const OplSlot &s, const OplChannel &c, uint64_t n) {
    unsigned f = f_number(c);
    if (vibrato_on(s)) f += vibrato_offset(n, f, vibrato_deep(chip));
    unsigned base = (f << block(c)) >> 1;
    return (base * multiplier_x2[multiple(s)]) >> 1;
}

unsigned key_scale_level_attenuation(const OplSlot &s, const OplChannel &c) {
    int k = 4 * key_scale_rom[f_number(c) >> 6] - 32 * (7 - static_cast<int>(block(c)));
    if (k < 0) k = 0;
    switch (key_scale_level(s)) {
    case 1: return k >> 1;
    case 2: return k >> 2;
    case 3: return k;
    default: return 0;
    }
}

// Output word of a 10-bit phase at a total attenuation (EG units), through the two ROMs.
int wave_output(unsigned wave, unsigned phase, unsigned attenuation) {
    phase &= 1023;
    unsigned i = phase & 255;
    bool second_quarter = phase & 256, second_half = phase & 512;
    unsigned log_sine = log_sine_rom[second_quarter ? 255 - i : i];
    bool negative = false;
    switch (wave) {
    case 0: negative = second_half; break;
    case 1:
        if (second_half) return 0;
        break;
    case 2: break;
    default:
        if (second_quarter) return 0;
        log_sine = log_sine_rom[i];
        break;
    }
    unsigned a = log_sine + 8 * attenuation;
    int magnitude = a >> 8 >= 16 ? 0 : ((1024 + exponent_rom[255 - (a & 255)]) * 2) >> (a >> 8);
    return negative ? ~magnitude : magnitude;
}

// The envelope work of one slot in one sample; true in its key-on sample.
bool envelope_work(OplSlot &s, const OplChannel &c, uint64_t n) {
    bool key = s.key != 0;
    bool key_on_sample = key && s.eg_state == eg_release;
    unsigned register_rate;
    if (key_on_sample) {
        register_rate = attack_rate(s);
    } else {
        switch (s.eg_state) {
        case eg_attack: register_rate = attack_rate(s); break;
        case eg_decay: register_rate = decay_rate(s); break;
        case eg_sustain: register_rate = sustaining(s) ? 0 : release_rate(s); break;
        default: register_rate = release_rate(s); break;
        }
    }
    unsigned ksn = key_scale_rate(s) ? c.key_scale_number : c.key_scale_number >> 2u;
    unsigned rate = register_rate ? 4 * register_rate + ksn : 0;
    unsigned rate_hi = rate >> 2 < 15 ? rate >> 2 : 15, rate_lo = rate & 3;

    EnvelopeCounter counter = envelope_counter(n);
    unsigned step = 0;
    if (rate == 0) {
        step = 0;
    } else if (rate_hi < 12) {
        if (counter.parity) {
            unsigned e = rate_hi + counter.lowest_bit_plus_one;
            if (e == 12) step = 1;
            if (e == 13) step = rate_lo >> 1 & 1;
            if (e == 14) step = rate_lo & 1;
        }
    } else if (rate_hi < 15) {
        static const unsigned extra[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
        step = rate_hi - 12 + extra[rate_lo][counter.low_bits];
        if (step > 3) step = 3;
        if (step == 0) step = counter.parity;
    } else {
        step = 3;
    }
    int increment = step ? 1 << (step - 1) : 0;

    int e = s.envelope;
    bool off = e >= 504;
    if (key_on_sample) {
        if (rate_hi == 15) e = 0;
    } else if (off && s.eg_state != eg_attack) {
        e = 511;
    } else if (s.eg_state == eg_attack) {
        if (e == 0)
            s.eg_state = eg_decay;
        else if (key && increment && rate_hi != 15)
            e += (~e * increment) >> 3;
    } else if (s.eg_state == eg_decay) {
        unsigned sl = sustain_level(s) == 15 ? 31 : sustain_level(s);
        if (static_cast<unsigned>(e >> 4) == sl)
            s.eg_state = eg_sustain;
        else
            e += increment;
    } else {
        e += increment;
    }
    s.envelope = static_cast<uint16_t>(e);
    if (key_on_sample) s.eg_state = eg_attack;
    if (!key) s.eg_state = eg_release;
    return key_on_sample;
}

unsigned bit(unsigned value, int k) { return value >> k & 1; }

}  // namespace

int16_t sample(OplChip &chip) {
    const uint64_t n = chip.clock;
    const bool rhythm = rhythm_mode(chip);
    const unsigned am = chip.tremolo_value;
    int out[18] = {};
    unsigned noise_hi_hat = 0, noise_snare = 0, hi_hat_phase = 0;

    // 1. Every slot in order, a channel's first slot before its second.
    for (int slot = 0; slot < 18; ++slot) {
        OplSlot &s = chip.slot[slot];
        const int ch = channel_of_slot[slot];
        const OplChannel &c = chip.channel[ch];
        const bool first_slot = slot == modulator_of_channel[ch];

        // 1.1 Feedback input of a first slot.
        int feedback_input = 0;
        if (first_slot && feedback(c)) feedback_input = (s.previous[0] + s.previous[1]) >> (9 - feedback(c));

        // 1.2 The attenuation of this sample, then the envelope work.
        unsigned attenuation =
            s.envelope + 4 * total_level(s) + key_scale_level_attenuation(s, c) + (tremolo_on(s) ? am : 0);
        if (attenuation > 511) attenuation = 511;
        bool key_on_sample = envelope_work(s, c, n);

        // 1.3 The phase before this sample's increment; a key-on starts the accumulator again.
        unsigned phase = s.phase >> 9 & 1023;
        if (key_on_sample) s.phase = 0;
        s.phase = (s.phase + phase_increment(chip, s, c, n)) & 0x7FFFF;

        // 1.4 One noise step per slot; a rhythm slot reads the register before its own step.
        if (slot == slot_hi_hat) noise_hi_hat = chip.noise & 1;
        if (slot == slot_snare_drum) noise_snare = chip.noise & 1;
        chip.noise = (chip.noise >> 1) | (((chip.noise ^ chip.noise >> 14) & 1) << 22);

        // 1.5 The output word.
        if (rhythm && slot == slot_hi_hat) {
            hi_hat_phase = phase;
            unsigned h = phase, latch = chip.cymbal_latch;
            unsigned x = (bit(h, 2) ^ bit(h, 7)) | (bit(h, 3) ^ bit(latch, 5)) | (bit(latch, 3) ^ bit(latch, 5));
            phase = x << 9 | ((x ^ noise_hi_hat) ? 0xD0 : 0x34);
        } else if (rhythm && slot == slot_snare_drum) {
            unsigned h8 = bit(hi_hat_phase, 8);
            phase = h8 << 9 | (h8 ^ noise_snare) << 8;
        } else if (rhythm && slot == slot_top_cymbal) {
            unsigned h = hi_hat_phase, cy = phase;
            chip.cymbal_latch = static_cast<uint16_t>(cy);
            unsigned x = (bit(h, 2) ^ bit(h, 7)) | (bit(h, 3) ^ bit(cy, 5)) | (bit(cy, 3) ^ bit(cy, 5));
            phase = x << 9 | 0x80;
        } else if (!first_slot && !additive(c) && !(rhythm && ch >= 7)) {
            phase += out[slot - 3];  // FM: the first slot's word of this sample
        } else if (first_slot && !(rhythm && ch >= 7)) {
            phase += feedback_input;
        }
        out[slot] = wave_output(wave_select(s), phase, attenuation);
    }

    for (int slot = 18; slot < 36; ++slot)  // the second bank's slots step the noise too
        chip.noise = (chip.noise >> 1) | (((chip.noise ^ chip.noise >> 14) & 1) << 22);

    // 2. The output: channels 0-5 of this sample, the first slots of channels 6-8 of this
    // sample and their second slots of the previous one.
    int sum = 0;
    for (int ch = 0; ch < 6; ++ch) {
        int m = modulator_of_channel[ch];
        sum += additive(chip.channel[ch]) ? out[m] + out[m + 3] : out[m + 3];
    }
    const int doubling = rhythm ? 2 : 1;
    for (int ch = 6; ch < 9; ++ch) {
        int m = modulator_of_channel[ch];
        bool first_heard = rhythm ? ch >= 7 : additive(chip.channel[ch]);
        if (first_heard) sum += doubling * out[m];
        sum += doubling * chip.slot[m + 3].previous[0];
    }
    for (int slot = 0; slot < 18; ++slot) {
        OplSlot &s = chip.slot[slot];
        s.previous[1] = s.previous[0];
        s.previous[0] = static_cast<int16_t>(out[slot]);
    }
    int16_t word = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);

    // 3. Clocks for the next sample.
    chip.clock = n + 1;
    chip.tremolo_value = static_cast<uint8_t>(tremolo_level(n + 1, tremolo_deep(chip)));
    return word;
}

void generate_stream(OplChip &chip, int16_t *frames, uint32_t count) {
    // Native samples one by one, each followed by the writes due after it.
    auto native = [&chip](int16_t *out, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = sample(chip);
            while (chip.queue_count) {
                const OplWrite &w = chip.queue[chip.queue_head];
                uint64_t time =
                    chip.sample_count + static_cast<int32_t>(w.time - static_cast<uint32_t>(chip.sample_count));
                if (time > chip.sample_count) break;
                write_register(chip, w.reg, w.value);
                chip.queue_head = (chip.queue_head + 1) % OPL_QUEUE_SIZE;
                --chip.queue_count;
            }
            ++chip.sample_count;
        }
    };
    OplResampler &r = chip.resampler;
    if (r.taps == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            native(&frames[2 * i], 1);
            frames[2 * i + 1] = frames[2 * i];
        }
        return;
    }
    uint64_t remaining = native_samples_for_frames(r, count);
    for (uint32_t done = 0; done < count;) {
        if (r.due > r.ahead) {
            uint32_t room;
            int16_t *space = native_sample_space(r, room);
            uint32_t n = remaining < room ? static_cast<uint32_t>(remaining) : room;
            native(space, n);
            native_samples_added(r, n);
            remaining -= n;
        }
        done += resampled_frames(r, frames + 2 * done, count - done);
    }
}

}  // namespace reference
