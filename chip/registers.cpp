// Register writes: store the register, then recompute what the slots derive from it
// (increment, key scale number, envelope rate, level), and handle key edges.
#include <cstring>

#include "registers.h"
#include "tables.h"

namespace opl {

namespace {

const OplChannel &channel_of(const OplChip &chip, int slot) { return chip.channel[channel_of_slot[slot]]; }

// Vibrato offset added to F for the current PM LFO position: the top three F bits,
// halved on the slopes, negated in the second half, one bit further when shallow.
int vibrato_offset(const OplChip &chip, unsigned f) {
    unsigned position = chip.vibrato_position;
    if ((position & 3) == 2) return 0;
    unsigned magnitude = (f >> 7) >> ((position & 1) + (vibrato_deep(chip) ? 0 : 1));
    return position >= 3 && position <= 5 ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
}

void update_increment(OplChip &chip, int slot) {
    OplSlot &s = chip.slot[slot];
    const OplChannel &c = channel_of(chip, slot);
    unsigned f = f_number(c);
    if (vibrato_on(s)) f += vibrato_offset(chip, f);         // may carry past 1023 into the block's range
    uint32_t base = (f << block(c)) >> 1;                    // block 0 drops the lowest F bit
    s.increment = (base * multiplier_x2[multiple(s)]) >> 1;  // MULT 0 drops one more bit
}

void update_key_scale_number(OplChip &chip, int slot) {
    OplSlot &s = chip.slot[slot];
    const OplChannel &c = channel_of(chip, slot);
    // NTS = 0 takes F bit 9, NTS = 1 F bit 8 (the reverse of the manuals).
    unsigned code = 2 * block(c) + ((f_number(c) >> (note_select(chip) ? 8 : 9)) & 1);
    s.key_scale_number = static_cast<uint8_t>(key_scale_rate(s) ? code : code >> 2);
}

void update_level(OplChip &chip, int slot) {
    OplSlot &s = chip.slot[slot];
    const OplChannel &c = channel_of(chip, slot);
    int k = 4 * key_scale_rom[f_number(c) >> 6] - 32 * (7 - static_cast<int>(block(c)));
    if (k < 0) k = 0;
    static constexpr uint8_t ksl_shift[4] = {31, 1, 2, 0};  // KSL 1 = 3 dB/oct, 2 = 1.5 dB/oct
    s.level = static_cast<uint16_t>(4 * total_level(s) + (key_scale_level(s) ? k >> ksl_shift[key_scale_level(s)] : 0));
}

unsigned effective_rate(const OplSlot &s, unsigned rate) {
    if (rate == 0) return 0;  // a rate of 0 stays 0 whatever key scaling adds
    unsigned r = 4 * rate + s.key_scale_number;
    return r > 63 ? 63 : r;
}

}  // namespace

void update_envelope_rate(OplSlot &s) {
    // Decay turns into sustain once the level is reached. The chip tests this every sample
    // before the step; the level changes only here and after a step, so testing then is the same.
    if (s.eg_state == eg_decay && s.envelope >= s.sustain_attenuation) s.eg_state = eg_sustain;
    unsigned r;
    switch (s.eg_state) {
    case eg_attack:
        r = effective_rate(s, attack_rate(s));
        if (r >= 60) r = 0;  // rate-15 attacks are instant at key-on; once running they stall
        break;
    case eg_decay: r = effective_rate(s, decay_rate(s)); break;
    case eg_sustain: r = sustaining(s) ? 0 : effective_rate(s, release_rate(s)); break;
    default: r = effective_rate(s, release_rate(s)); break;
    }
    if (s.eg_state != eg_attack && s.envelope >= 511) r = 0;  // nothing left to add
    s.eg_rate = static_cast<uint8_t>(r);
    unsigned high = r >> 2;
    s.eg_shift = static_cast<uint8_t>(high < 12 ? 12 - high : 0);
    s.eg_mask = static_cast<uint16_t>((1u << s.eg_shift) - 1);
}

namespace {

void update_slot(OplChip &chip, int slot) {
    OplSlot &s = chip.slot[slot];
    s.sustain_attenuation =
        static_cast<uint16_t>(sustain_level(s) == 15 ? 496 : 16 * sustain_level(s));  // SL 15 is 93 dB
    update_increment(chip, slot);
    update_key_scale_number(chip, slot);
    update_level(chip, slot);
    update_envelope_rate(chip.slot[slot]);
    chip.slot[slot].tremolo_mask = tremolo_on(chip.slot[slot]) ? 0xFF : 0;
}

void key_on_slot(OplSlot &s) {
    s.phase = 0;
    s.eg_state = eg_attack;  // from the current attenuation: no jump to 511
    if (effective_rate(s, attack_rate(s)) >= 60) {
        s.envelope = 0;
        s.eg_state = eg_decay;
    }
    update_envelope_rate(s);
}

void key_off_slot(OplSlot &s) {
    s.eg_state = eg_release;
    update_envelope_rate(s);
}

// Key-on is edge-triggered on the OR of the channel's KON and the rhythm key.
void set_key(OplChip &chip, int slot, uint8_t source, bool on) {
    OplSlot &s = chip.slot[slot];
    bool was_on = s.key != 0;
    s.key = static_cast<uint8_t>(on ? s.key | source : s.key & ~source);
    bool is_on = s.key != 0;
    if (is_on && !was_on) key_on_slot(s);
    if (was_on && !is_on) key_off_slot(s);
}

void write_channel_frequency(OplChip &chip, int ch) {
    int modulator = modulator_of_channel[ch];
    update_slot(chip, modulator);
    update_slot(chip, modulator + 3);
}

void write_rhythm(OplChip &chip) {
    unsigned keys = rhythm_mode(chip) ? rhythm_keys(chip) : 0;
    set_key(chip, slot_bass_drum_modulator, key_rhythm, keys & 0x10);
    set_key(chip, slot_bass_drum_carrier, key_rhythm, keys & 0x10);
    set_key(chip, slot_snare_drum, key_rhythm, keys & 0x08);
    set_key(chip, slot_tom_tom, key_rhythm, keys & 0x04);
    set_key(chip, slot_top_cymbal, key_rhythm, keys & 0x02);
    set_key(chip, slot_hi_hat, key_rhythm, keys & 0x01);
}

}  // namespace

void refresh_tremolo(OplChip &chip) {
    constexpr unsigned start_position = 207;  // after reset the tremolo starts where its zero plateau begins
    unsigned position = (chip.tremolo_clock / 64 + start_position) % 210;
    unsigned triangle = position <= 105 ? position : 210 - position;
    chip.tremolo_value = static_cast<uint8_t>(tremolo_deep(chip) ? triangle >> 2 : triangle >> 4);
}

void refresh_vibrato(OplChip &chip) {
    constexpr unsigned start_position = 0;  // after reset the vibrato starts at its positive peak
    chip.vibrato_position = static_cast<uint8_t>((chip.vibrato_clock / 1024 + start_position) & 7);
    for (int slot = 0; slot < 18; ++slot)
        if (vibrato_on(chip.slot[slot])) update_increment(chip, slot);
}

void reset_chip_state(OplChip &chip) {
    std::memset(chip.slot, 0, sizeof chip.slot);
    std::memset(chip.channel, 0, sizeof chip.channel);
    chip.reg01 = chip.reg02 = chip.reg03 = chip.reg04 = chip.reg08 = chip.regBD = chip.reg105 = 0;
    for (int slot = 0; slot < 18; ++slot) {
        chip.slot[slot].envelope = 511;
        chip.slot[slot].eg_state = eg_release;
        update_slot(chip, slot);
    }
    restart_clocks(chip);
}

void restart_clocks(OplChip &chip) {
    chip.tremolo_clock = chip.vibrato_clock = chip.eg_counter = 0;
    chip.noise = 1;
    for (OplSlot &s : chip.slot) {
        s.phase = 0;
        s.previous[0] = s.previous[1] = 0;
    }
    refresh_tremolo(chip);
    refresh_vibrato(chip);
}

bool stays_silent(const OplSlot &s) {
    // At full attenuation only an attack that has steps can bring the slot back.
    return s.envelope == 511 && (s.eg_state != eg_attack || s.eg_rate == 0);
}

void write_register(OplChip &chip, unsigned reg, unsigned value) {
    reg &= 0x1FF;
    uint8_t v = static_cast<uint8_t>(value);
    if (reg == 0x105) {
        chip.reg105 = v;
        return;
    }
    reg &= 0xFF;  // with NEW = 0 the second address port reaches bank 0
    if (reg >= 0x20 && (reg < 0xA0 || reg >= 0xE0)) {
        int slot = slot_of_offset[reg & 0x1F];
        if (slot < 0) return;
        OplSlot &s = chip.slot[slot];
        switch (reg & 0xE0) {
        case 0x20: s.reg20 = v; break;
        case 0x40: s.reg40 = v; break;
        case 0x60: s.reg60 = v; break;
        case 0x80: s.reg80 = v; break;
        default: s.regE0 = v; return;
        }
        update_slot(chip, slot);
        return;
    }
    if (reg >= 0xA0 && reg <= 0xA8) {
        chip.channel[reg - 0xA0].regA0 = v;
        write_channel_frequency(chip, reg - 0xA0);
        return;
    }
    if (reg >= 0xB0 && reg <= 0xB8) {
        int ch = reg - 0xB0;
        chip.channel[ch].regB0 = v;
        write_channel_frequency(chip, ch);
        int modulator = modulator_of_channel[ch];
        set_key(chip, modulator, key_channel, key_on(chip.channel[ch]));
        set_key(chip, modulator + 3, key_channel, key_on(chip.channel[ch]));
        return;
    }
    if (reg >= 0xC0 && reg <= 0xC8) {
        chip.channel[reg - 0xC0].regC0 = v;
        return;
    }
    switch (reg) {
    case 0x01: chip.reg01 = v; break;
    case 0x02: chip.reg02 = v; break;
    case 0x03: chip.reg03 = v; break;
    case 0x04: chip.reg04 = v; break;
    case 0x08:
        chip.reg08 = v;  // CSM (bit 7) does not exist on the YMF262
        for (int slot = 0; slot < 18; ++slot) update_slot(chip, slot);
        break;
    case 0xBD:
        chip.regBD = v;
        refresh_tremolo(chip);
        refresh_vibrato(chip);
        write_rhythm(chip);
        break;
    default: break;
    }
}

}  // namespace opl
