// Register writes: store the register, then recompute what the slots derive from it
// (increment, key scale number, level). Key bits are only stored here: the envelope
// work of the next sample sees them.
#include <cstring>

#include "registers.h"
#include "rom_tables.h"

namespace opl {

namespace {

const OplChannel &channel_of(const OplChip &chip, int slot) { return chip.channel[channel_of_slot[slot]]; }

// Vibrato offset added to F at a PM LFO position: 0, +F/2, +F, +F/2, 0, -F/2, -F, -F/2,
// with F the top three F-number bits, one bit smaller when shallow.
int vibrato_offset(const OplChip &chip, unsigned f) {
    unsigned position = chip.vibrato_position;
    if ((position & 3) == 0) return 0;
    unsigned magnitude = (f >> 7) >> ((position & 1) + (vibrato_deep(chip) ? 0 : 1));
    return position > 4 ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
}

void update_increment(OplChip &chip, int slot) {
    OplSlot &s = chip.slot[slot];
    const OplChannel &c = channel_of(chip, slot);
    unsigned f = f_number(c);
    if (vibrato_on(s)) f += vibrato_offset(chip, f);         // may carry past 1023 into the block's range
    uint32_t base = (f << block(c)) >> 1;                    // block 0 drops the lowest F bit
    s.increment = (base * multiplier_x2[multiple(s)]) >> 1;  // MULT 0 drops one more bit
}

void update_level(OplChip &chip, int slot) {
    OplSlot &s = chip.slot[slot];
    const OplChannel &c = channel_of(chip, slot);
    int k = 4 * key_scale_rom[f_number(c) >> 6] - 32 * (7 - static_cast<int>(block(c)));
    if (k < 0) k = 0;
    static constexpr uint8_t ksl_shift[4] = {31, 1, 2, 0};  // KSL 1 = 3 dB/oct, 2 = 1.5 dB/oct
    s.level = static_cast<uint16_t>(4 * total_level(s) + (key_scale_level(s) ? k >> ksl_shift[key_scale_level(s)] : 0));
}

void update_slot(OplChip &chip, int slot) {
    OplSlot &s = chip.slot[slot];
    s.next_event = 0;  // to be found again
    unsigned code = channel_of(chip, slot).key_scale_number;
    s.key_scale_number = static_cast<uint8_t>(key_scale_rate(s) ? code : code >> 2);
    s.tremolo_mask = tremolo_on(s) ? 0xFF : 0;
    update_increment(chip, slot);
    update_level(chip, slot);
}

// The key scale number is made only on a frequency write: a later NTS change is not
// seen until the channel's next one.
void write_channel_frequency(OplChip &chip, int ch) {
    OplChannel &c = chip.channel[ch];
    // NTS = 0 takes F bit 9, NTS = 1 F bit 8 (the reverse of what Yamaha printed).
    c.key_scale_number = static_cast<uint8_t>(2 * block(c) + ((f_number(c) >> (note_select(chip) ? 8 : 9)) & 1));
    int modulator = modulator_of_channel[ch];
    update_slot(chip, modulator);
    update_slot(chip, modulator + 3);
}

void set_key(OplSlot &s, uint8_t source, bool on) {
    s.key = static_cast<uint8_t>(on ? s.key | source : s.key & ~source);
    s.next_event = 0;
}

void write_rhythm_keys(OplChip &chip) {
    unsigned keys = rhythm_mode(chip) ? rhythm_keys(chip) : 0;
    set_key(chip.slot[slot_bass_drum_modulator], key_rhythm, keys & 0x10);
    set_key(chip.slot[slot_bass_drum_carrier], key_rhythm, keys & 0x10);
    set_key(chip.slot[slot_snare_drum], key_rhythm, keys & 0x08);
    set_key(chip.slot[slot_tom_tom], key_rhythm, keys & 0x04);
    set_key(chip.slot[slot_top_cymbal], key_rhythm, keys & 0x02);
    set_key(chip.slot[slot_hi_hat], key_rhythm, keys & 0x01);
}

}  // namespace

void set_vibrato_position(OplChip &chip, unsigned position) {
    chip.vibrato_position = static_cast<uint8_t>(position);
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
    chip.clock = 0;
    chip.noise = 1;
    chip.cymbal_latch = 0;
    chip.tremolo_value = 0;  // the AM LFO starts at its lowest point
    for (OplSlot &s : chip.slot) {
        s.phase = 0;
        s.previous[0] = s.previous[1] = 0;
        s.next_event = 0;
    }
    set_vibrato_position(chip, 0);
}

bool stays_silent(const OplSlot &s) {
    if (s.envelope < envelope_off) return false;
    if (!s.key) return true;  // nothing rises without a key
    unsigned attack = effective_rate(s, attack_rate(s));
    if (s.eg_state == eg_release) return attack == 0;                               // a key-on is due
    if (s.eg_state == eg_attack) return attack == 0 || attack_stalls(attack >> 2);  // frozen where it is
    return true;  // decay and sustain at the bottom go off and stay there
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
        set_key(chip.slot[modulator], key_channel, key_on(chip.channel[ch]));
        set_key(chip.slot[modulator + 3], key_channel, key_on(chip.channel[ch]));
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
    case 0x08: chip.reg08 = v; break;  // CSM (bit 7) does not exist on the YMF262
    case 0xBD:
        chip.regBD = v;
        set_vibrato_position(chip, chip.vibrato_position);  // a DVB change counts from the next sample
        write_rhythm_keys(chip);
        break;
    default: break;
    }
}

}  // namespace opl
