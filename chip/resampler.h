// Band-limited conversion of the native 49716 Hz stream to the output rate: a polyphase
// Kaiser-windowed sinc in fixed point, blending the two branches around each frame's time.
#ifndef QUORBELL_CHIP_RESAMPLER_H
#define QUORBELL_CHIP_RESAMPLER_H

#include "opl3.h"

namespace opl {

// Set up the filter for an output rate (8000..192000 Hz; other rates are served with the
// filter of the nearest end of that range). At the native rate no filter is used.
void design_resampler(OplResampler &resampler, uint32_t output_rate);

// Take the next native sample.
inline void push_native_sample(OplResampler &r, int16_t sample) {
    r.history[r.history_next] = sample;
    r.history[r.history_next + r.taps] = sample;
    r.history_next = r.history_next + 1 == r.taps ? 0 : r.history_next + 1;
}

// The next output frame; afterwards r.due says how many native samples the one after needs.
int16_t resampled_frame(OplResampler &resampler);

}  // namespace opl

#endif
