/* A program of a library user: plays a note through the installed library, and has
 * functions of its own under the names the library uses inside. */
#include <quorbell/quorbell.h>

#include <stdio.h>
#include <stdlib.h>

static int ownCalls;
void NoteOn(void) { ++ownCalls; }
void ResetChip(void) { ++ownCalls; }
void OPL3_Reset(void) { ++ownCalls; }
void SetFreq(void) { ++ownCalls; }

int main(void) {
    enum { FRAMES = 4410 };
    static int16_t frames[2 * FRAMES];
    QUORBELL *synth = malloc(sizeof *synth);
    if (!synth || synthInit(synth, 44100) != 1) return 2;
    synthMidiData(synth, 0x90 | 60 << 8 | 100 << 16);
    synthGeneratePCM(synth, frames, FRAMES);
    int peak = 0;
    for (int i = 0; i < 2 * FRAMES; ++i) peak = abs(frames[i]) > peak ? abs(frames[i]) : peak;
    free(synth);
    printf("peak %d, the program's own functions called %d times\n", peak, ownCalls);
    return peak > 1000 && ownCalls == 0 ? 0 : 1;
}
