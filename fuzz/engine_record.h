// A freshly initialised engine record for every fuzz input. synthInit designs the
// resampler, which would dominate the fuzzer's time, so each input starts from a copy
// of one record initialised at 44100 Hz.
#pragma once

#include <cstdlib>
#include <memory>

#include "quorbell.h"

namespace quorbell::fuzz {

inline std::unique_ptr<QUORBELL> freshEngineRecord() {
    static const std::unique_ptr<QUORBELL> pristine = [] {
        auto q = std::make_unique<QUORBELL>();
        if (!synthInit(q.get(), 44100)) std::abort();
        return q;
    }();
    return std::make_unique<QUORBELL>(*pristine);
}

}  // namespace quorbell::fuzz
