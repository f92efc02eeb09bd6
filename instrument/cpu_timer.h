// The high-resolution counter behind the render-load measurement.
#ifndef QUORBELL_INSTRUMENT_CPU_TIMER_H
#define QUORBELL_INSTRUMENT_CPU_TIMER_H

// The counter's current value, in counts; never decreases.
double GetCPUTime();
// The counter's rate in counts per second.
double GetCPUFrequency();

#endif
