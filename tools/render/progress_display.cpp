#include "progress_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorbell {
namespace {

constexpr int BarWidth = 30;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string formatDuration(double seconds, bool tenths) {
    const long steps = std::lround(std::max(seconds, 0.0) * (tenths ? 10 : 1));
    const long total = tenths ? steps / 10 : steps;
    char text[40];
    int length = total >= 3600
                     ? std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60)
                     : std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    if (tenths) std::snprintf(text + length, sizeof text - size_t(length), ".%ld", steps % 10);
    return text;
}

std::string ProgressDisplay::line(uint64_t framesDone, uint64_t totalFrames, double elapsedSeconds) {
    const double fraction = totalFrames ? std::min(1.0, double(framesDone) / double(totalFrames)) : 1.0;
    const int filled = int(fraction * BarWidth);
    char bar[BarWidth + 1];
    for (int i = 0; i < BarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[BarWidth] = 0;
    const std::string left = fraction > 0 ? formatDuration(elapsedSeconds * (1 - fraction) / fraction) : "?";
    char text[128];
    std::snprintf(text, sizeof text, "[%s] %3d%%  %s elapsed  %s left", bar, int(fraction * 100),
                  formatDuration(elapsedSeconds).c_str(), left.c_str());
    return text;
}

ProgressDisplay::ProgressDisplay(bool enabled, uint64_t totalFrames)
    : enabled_(enabled), totalFrames_(totalFrames), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

void ProgressDisplay::update(uint64_t framesDone) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < RedrawInterval) return;
    lastDraw_ = now;
    drawn_ = true;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r%s", line(framesDone, totalFrames_, elapsed).c_str());
    std::fflush(stderr);
}

void ProgressDisplay::finish() {
    if (enabled_ && drawn_) std::fprintf(stderr, "\r\033[K");
    enabled_ = false;
}

}  // namespace quorbell
