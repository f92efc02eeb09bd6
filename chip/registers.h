// Register fields under the chip's own names: the one place where bits are decoded.
#ifndef QUORBELL_CHIP_REGISTERS_H
#define QUORBELL_CHIP_REGISTERS_H

#include "opl3.h"

namespace opl {

// Operator registers 0x20, 0x40, 0x60, 0x80 and 0xE0 plus the slot offset.
inline bool tremolo_on(const OplSlot &s) { return s.reg20 & 0x80; }         // AM
inline bool vibrato_on(const OplSlot &s) { return s.reg20 & 0x40; }         // VIB
inline bool sustaining(const OplSlot &s) { return s.reg20 & 0x20; }         // EGT
inline bool key_scale_rate(const OplSlot &s) { return s.reg20 & 0x10; }     // KSR
inline unsigned multiple(const OplSlot &s) { return s.reg20 & 0x0F; }       // MULT
inline unsigned key_scale_level(const OplSlot &s) { return s.reg40 >> 6; }  // KSL
inline unsigned total_level(const OplSlot &s) { return s.reg40 & 0x3F; }    // TL
inline unsigned attack_rate(const OplSlot &s) { return s.reg60 >> 4; }      // AR
inline unsigned decay_rate(const OplSlot &s) { return s.reg60 & 0x0F; }     // DR
inline unsigned sustain_level(const OplSlot &s) { return s.reg80 >> 4; }    // SL
inline unsigned release_rate(const OplSlot &s) { return s.reg80 & 0x0F; }   // RR
// WS: with NEW = 0 only bits 1..0 count. The YMF262 ignores the wave-select enable
// of register 0x01, so wave forms 0-3 are always selectable.
inline unsigned wave_select(const OplSlot &s) { return s.regE0 & 0x03; }

// Channel registers 0xA0, 0xB0 and 0xC0 plus the channel number.
inline unsigned f_number(const OplChannel &c) { return c.regA0 | (c.regB0 & 0x03u) << 8; }
inline unsigned block(const OplChannel &c) { return (c.regB0 >> 2) & 0x07; }
inline bool key_on(const OplChannel &c) { return c.regB0 & 0x20; }               // KON
inline unsigned feedback(const OplChannel &c) { return (c.regC0 >> 1) & 0x07; }  // FB
inline bool additive(const OplChannel &c) { return c.regC0 & 0x01; }             // CNT

// Global registers 0x08 and 0xBD.
inline bool note_select(const OplChip &chip) { return chip.reg08 & 0x40; }   // NTS
inline bool tremolo_deep(const OplChip &chip) { return chip.regBD & 0x80; }  // DAM
inline bool vibrato_deep(const OplChip &chip) { return chip.regBD & 0x40; }  // DVB
inline bool rhythm_mode(const OplChip &chip) { return chip.regBD & 0x20; }   // RHY
// Rhythm key bits of 0xBD: BD bit 4, SD bit 3, TOM bit 2, TC bit 1, HH bit 0.
inline unsigned rhythm_keys(const OplChip &chip) { return chip.regBD & 0x1F; }

// Envelope generator states. There is no separate off state: a released slot stays in
// release at full attenuation.
enum EgState : uint8_t { eg_attack, eg_decay, eg_sustain, eg_release };

// From this attenuation on a slot is off: outside an attack it goes to 511 and stays.
constexpr unsigned envelope_off = 504;

// The attack at the top rates (rate_hi 15) is instant only in the key-on sample; once the
// attack runs, a rate raised that far takes no steps, so the attack stalls where it is.
constexpr bool attack_stalls(unsigned rate_hi) { return rate_hi >= 15; }

// Key sources ORed into a slot's key signal.
constexpr uint8_t key_channel = 1, key_rhythm = 2;

// Slots of the rhythm instruments.
constexpr int slot_bass_drum_modulator = 12, slot_hi_hat = 13, slot_tom_tom = 14;
constexpr int slot_bass_drum_carrier = 15, slot_snare_drum = 16, slot_top_cymbal = 17;

// Register handling (registers.cpp).
void reset_chip_state(OplChip &chip);
void write_register(OplChip &chip, unsigned reg, unsigned value);
// The free-running state as after reset: LFOs, envelope clock, noise, phases, feedback.
void restart_clocks(OplChip &chip);
// Increments for a PM LFO position (0..7) with the current depth.
void set_vibrato_position(OplChip &chip, unsigned position);
// Effective rate of a register rate: 4 R + the slot's key scale number, 0 for R = 0.
inline unsigned effective_rate(const OplSlot &s, unsigned rate) { return rate ? 4 * rate + s.key_scale_number : 0; }
// At or beyond the off level, and no envelope work can change that before the next write.
bool stays_silent(const OplSlot &slot);

// Native samples (generate.cpp) are made in blocks in which no LFO moves and no global
// register changes: at most max_block long and at most samples_to_block_end. A write to one
// channel's or slot's registers may fall inside a block; it cuts only the run of its own
// group of channels, being applied after the sample at its offset.
constexpr uint32_t max_block = 64;
uint32_t samples_to_block_end(const OplChip &chip);
struct BlockWrite {
    uint32_t offset;  // applied after this sample of the block
    uint16_t reg;
    uint8_t value;
    uint8_t group;  // channel group, from channel_group_of_write
};
constexpr uint32_t max_block_writes = 64;
// The group of channels a write changes, or -1 for a write that may change every channel.
int channel_group_of_write(const OplChip &chip, unsigned reg);
void generate_block(OplChip &chip, int16_t *out, uint32_t n, const BlockWrite *writes, uint32_t write_count);

}  // namespace opl

#endif
