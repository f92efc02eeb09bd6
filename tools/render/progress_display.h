// The progress bar on standard error while a song renders.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quorbell {

class ProgressDisplay {
public:
    // Draws nothing unless enabled; the caller decides (a terminal, not --quiet).
    ProgressDisplay(bool enabled, uint64_t totalFrames);
    ~ProgressDisplay() { finish(); }
    ProgressDisplay(const ProgressDisplay &) = delete;
    ProgressDisplay &operator=(const ProgressDisplay &) = delete;

    // Redraws at most a few times a second.
    void update(uint64_t framesDone);
    // Clears the bar's line; the bar is not drawn again.
    void finish();

    // One line of the bar: "[#####.....]  50%  0:03 elapsed  0:03 left".
    static std::string line(uint64_t framesDone, uint64_t totalFrames, double elapsedSeconds);

private:
    bool enabled_;
    uint64_t totalFrames_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool drawn_ = false;
};

// Minutes and seconds, "m:ss" ("m:ss.s" with tenths), or "h:mm:ss" from an hour on.
std::string formatDuration(double seconds, bool tenths = false);

}  // namespace quorbell
