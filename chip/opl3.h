/* Yamaha YMF262 (OPL3) emulator, driven through its OPL2 register set: the chip's
 * state record. All state lives in the caller's OplChip record: fixed size, no
 * pointers, no global mutable state, integer arithmetic only, so that the same calls
 * give the same bytes on every platform and build. The calls are in opl3_functions.h,
 * inside the library. */
#ifndef QUORBELL_OPL3_H
#define QUORBELL_OPL3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QUORBELL_API
#    if defined(_WIN32)
#        define QUORBELL_API __declspec(dllexport)
#    elif defined(__GNUC__)
#        define QUORBELL_API __attribute__((visibility("default")))
#    else
#        define QUORBELL_API
#    endif
#endif

#define OPL_NATIVE_RATE 49716u
#define OPL_QUEUE_SIZE 1024u
#define OPL_RESAMPLER_MAX_TAPS 1024u
#define OPL_RESAMPLER_MAX_COEFFICIENTS 20480u
#define OPL_RESAMPLER_HISTORY (OPL_RESAMPLER_MAX_TAPS + 512u)

/* One operator slot: its registers as written and the state the chip keeps for it. */
typedef struct OplSlot {
    uint32_t phase;     /* 19-bit accumulator, 9 fraction bits */
    uint32_t increment; /* added to phase every sample, vibrato included */
    uint16_t envelope;  /* attenuation E, 0 (loud) .. 511 (silent), EG units */
    uint16_t level;     /* 4 * TL plus the key scale level, EG units */
    /* own outputs of the two previous samples: feedback, and the late second slots of channels 6-8 */
    int16_t previous[2];
    uint8_t eg_state;                          /* attack, decay, sustain, release */
    uint8_t key;                               /* bit 0: channel KON, bit 1: rhythm key */
    uint8_t key_scale_number;                  /* the channel's KSN, or KSN >> 2 without KSR: added to 4 * rate */
    uint8_t tremolo_mask;                      /* 0xFF when AM is set, else 0 */
    uint8_t reg20, reg40, reg60, reg80, regE0; /* registers as written */
    uint8_t unused[3];
    uint64_t next_event; /* first sample whose envelope work may change the slot; 0: not known */
} OplSlot;

/* One two-operator channel's registers. */
typedef struct OplChannel {
    uint8_t regA0, regB0, regC0;
    uint8_t key_scale_number; /* KSN, made when 0xA0 or 0xB0 is written */
} OplChannel;

/* A queued register write and the native sample after which it is applied. */
typedef struct OplWrite {
    uint32_t time; /* low 32 bits of the native sample counter */
    uint16_t reg;
    uint8_t value;
    uint8_t unused;
} OplWrite;

/* Band-limited conversion of native samples to the output rate. */
#define OPL_RESAMPLER_SUMS_PLAIN 0u /* one tap at a time */
#define OPL_RESAMPLER_SUMS_SSE2 1u  /* eight taps at a time */
#define OPL_RESAMPLER_SUMS_AVX2 2u  /* sixteen taps at a time, where the processor has AVX2 */
typedef struct OplResampler {
    uint32_t output_rate;
    uint32_t phases;   /* polyphase branches between two native samples */
    uint32_t taps;     /* taps per branch, a multiple of 16 */
    uint32_t within;   /* output time after the window's centre sample, in 1 / output_rate native samples */
    uint32_t due_step; /* advance per frame: due_step + within_step / output_rate native samples */
    uint32_t within_step;
    uint32_t unused;
    uint64_t position_scale;   /* phases * 2^47 / output_rate: within to the branch and blend, in 2^-15 branches */
    uint32_t difference_shift; /* branch differences are stored divided by 2^difference_shift */
    uint32_t sums;             /* OPL_RESAMPLER_SUMS_*: how the sums are taken (every way gives the same) */
    uint32_t history_fill;     /* native samples held in history, the newest last */
    uint32_t ahead;            /* of those, made in advance for later frames of the same call */
    uint32_t due;              /* native samples the next frame needs beyond those before it */
    int16_t history[OPL_RESAMPLER_HISTORY];
    /* Per branch, 16 taps at a time: high parts, low parts, differences to the next branch. */
    int16_t coefficients[3 * OPL_RESAMPLER_MAX_COEFFICIENTS];
} OplResampler;

/* The chip's whole state: fixed size, no pointers to the heap. */
typedef struct OplChip {
    OplSlot slot[18];
    OplChannel channel[9];
    uint8_t reg01;               /* LSI test; bit 5 wave-select enable, ignored by the YMF262 */
    uint8_t reg02, reg03, reg04; /* timers: stored, they do not affect the output */
    uint8_t reg08;               /* bit 6 NTS */
    uint8_t regBD;               /* DAM, DVB, RHY, rhythm keys */
    uint8_t reg105;              /* NEW: stored; this emulation keeps the OPL2 register set */
    uint8_t tremolo_value;       /* AM level for the next sample, EG units */
    uint8_t vibrato_position;    /* PM LFO position 0..7 the increments were made for */
    uint8_t unused[1];
    uint16_t cymbal_latch;    /* top cymbal phase of the latest sample in rhythm mode */
    uint64_t clock;           /* native samples generated since reset: the LFOs' and envelopes' clock */
    uint32_t noise;           /* 23-bit noise register */
    uint32_t queue_head;      /* index of the oldest pending write */
    uint64_t sample_count;    /* the queue's clock: moves on with the samples and with a full queue */
    uint64_t last_write_time; /* time given to the newest queued write */
    uint32_t queue_count;     /* pending writes */
    uint32_t unused_word;
    OplWrite queue[OPL_QUEUE_SIZE];
    OplResampler resampler;
} OplChip;

#ifdef __cplusplus
}
#endif

#endif
