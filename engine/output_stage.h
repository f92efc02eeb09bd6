// The engine's output stage: what the sound cards' line outputs did to the chip's
// words. Their coupling capacitors removed the DC the chip's words carry (released
// slots still give -1 on half of each period, and several wave forms are one-sided);
// here a second-order high-pass does it, in fixed point, so that every platform gives
// the same samples.
#ifndef QUORBELL_OUTPUT_STAGE_H
#define QUORBELL_OUTPUT_STAGE_H

#include "quorbell.h"

namespace quorbell {

// The corner of each of the high-pass's two first-order sections: 20 Hz is then
// 0.26 dB down, and everything above less.
inline constexpr double outputSectionCornerHertz = 3.5;

// A settled stage for frames at the sample rate (the chip's rate range applies).
void startOutputStage(OutputStage &stage, int32_t sampleRate);

// The chip's frames, high-passed in place.
void highPassChipFrames(OutputStage &stage, int16_t *frames, uint32_t count);

// The chip stops: from here on it gives nothing, and what it gave last no longer counts
// as input, so that the output only fades on from where it is, without a step.
void chipStops(OutputStage &stage);

// Frames while the chip gives nothing: the high-pass dies away, to exact zeros.
void restingFrames(OutputStage &stage, int16_t *frames, uint32_t count);

}  // namespace quorbell

#endif
