// Band-limited conversion of the native 49716 Hz stream to the output rate: a polyphase
// equiripple low-pass in fixed point, blending the two branches around each frame's time.
#ifndef QUORBELL_CHIP_RESAMPLER_H
#define QUORBELL_CHIP_RESAMPLER_H

#include "opl3.h"

namespace opl {

// The fastest way of taking the sums this processor has (OPL_RESAMPLER_SUMS_*); the
// resampler uses it from design_resampler on.
uint32_t fastest_resampler_sums();

// Set up the filter for an output rate of 8000..192000 Hz; a rate outside that range is
// served as the nearest end of it. At the native rate no filter is used.
void design_resampler(OplResampler &resampler, uint32_t output_rate);

// Native samples that count more frames need, beyond those already made.
uint64_t native_samples_for_frames(const OplResampler &resampler, uint32_t frames);

// Where the next native samples go, and how many fit there; then say how many were put.
int16_t *native_sample_space(OplResampler &resampler, uint32_t &room);
void native_samples_added(OplResampler &resampler, uint32_t count);

// Up to count output frames (left = right), as many as the native samples made allow: a
// frame needs due native samples beyond those the previous frame used (ahead >= due);
// afterwards due says what the next frame needs. Returns the frames made.
uint32_t resampled_frames(OplResampler &resampler, int16_t *frames, uint32_t count);

// Back to the state right after design_resampler: silent history, output time zero.
void restart_resampler(OplResampler &resampler);

}  // namespace opl

#endif
