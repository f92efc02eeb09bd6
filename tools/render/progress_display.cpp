/*
 * Keeps one status line on standard error up to date while songs render. A song takes a slot with
 * start, reports its frames under it with update and gives it back with stop. Updates and finished
 * files go through draw, which builds the text for one song or for several files, fits it to the
 * terminal and overwrites the old line. One mutex guards the slots and the drawing state; the
 * resize flag is atomic and stays outside it.
 */
#include "progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace quorbell {
namespace {

constexpr size_t LongestBar = 30;
constexpr size_t ShortestBar = 5;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// Starts true so that the first draw asks for the width. The resize handler sets it without taking
// the mutex, which the interrupted thread might hold.
std::atomic<bool> resized{true};

size_t terminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string percent(double fraction) {
    char text[8];
    std::snprintf(text, sizeof text, "%3d%%", int(fraction * 100));
    return text;
}

}  // namespace

std::string formatDuration(double seconds, bool tenths) {
    // Rounding comes before the split into minutes and seconds, so that it carries: 59.96 with
    // tenths becomes 600 steps and prints 1:00.0, not 0:60.0.
    const long steps = std::lround(std::max(seconds, 0.0) * (tenths ? 10 : 1));
    const long total = tenths ? steps / 10 : steps;
    char text[40];
    int length = total >= 3600
                     ? std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60)
                     : std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    if (tenths) std::snprintf(text + length, sizeof text - size_t(length), ".%ld", steps % 10);
    return text;
}

std::string ProgressDisplay::songLine(const SongProgress &song, double elapsedSeconds, size_t width) {
    const bool inTail = song.framesDone > song.songFrames;
    // A song of no frames counts as complete, which avoids dividing by zero.
    const double fraction = song.songFrames ? std::min(1.0, double(song.framesDone) / double(song.songFrames)) : 1.0;
    std::string after = "  ";
    after.append(formatDuration(elapsedSeconds)).append(" elapsed  ");
    // The time left assumes an even pace: 3 s elapsed at a fraction of 0.25 gives 3 * 0.75 / 0.25
    // = 9 s. At 0 there is no pace yet, hence the question mark.
    if (inTail)
        after.append("tail ").append(formatDuration(double(song.framesDone - song.songFrames) / song.sampleRate, true));
    else
        after.append(fraction > 0 ? formatDuration(elapsedSeconds * (1 - fraction) / fraction) : "?").append(" left");
    const std::string middle = std::string(" ").append(percent(fraction));
    // The bar takes what the text leaves, and goes first when even the text is too wide.
    const size_t text = middle.size() + after.size();
    // The 3 is the two brackets and one column left free at the right edge. With 30 characters of
    // text, 40 columns leave a bar of 7 and 80 columns leave 47, cut to LongestBar.
    const size_t room = width > text + 3 ? width - text - 3 : 0;
    if (room < ShortestBar) return percent(fraction).append(after).substr(0, width > 0 ? width - 1 : 0);
    const size_t barWidth = std::min(LongestBar, room);
    const size_t filled = size_t(fraction * double(barWidth));
    std::string line = "[";
    line.append(filled, '#').append(barWidth - filled, '.').append("]").append(middle).append(after);
    return line;
}

std::string ProgressDisplay::filesLine(const std::vector<SongProgress> &songs, size_t filesDone, size_t fileCount,
                                       size_t width) {
    std::string line = std::to_string(filesDone) + "/" + std::to_string(fileCount) + " files";
    for (const SongProgress &song : songs) {
        if (!song.active) continue;
        const double fraction =
            song.songFrames ? std::min(1.0, double(song.framesDone) / double(song.songFrames)) : 1.0;
        const std::string state =
            song.framesDone > song.songFrames ? "tail" : std::to_string(int(fraction * 100)) + "%";
        std::string name = song.name;
        if (const size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
        line.append("  ").append(name).append(" ").append(state);
    }
    if (width > 0 && line.size() > width - 1) line.resize(width - 1);
    return line;
}

ProgressDisplay::ProgressDisplay(bool enabled, size_t fileCount)
    : enabled_(enabled), fileCount_(fileCount), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

void ProgressDisplay::noteResize() { resized = true; }

size_t ProgressDisplay::start(const std::string &name, uint64_t songFrames, uint32_t sampleRate) {
    std::lock_guard lock(mutex_);
    SongProgress song{name, songFrames, 0, sampleRate, true};
    // Slots of stopped songs are used again, so the list grows only to the number of songs active
    // at once. A caller must not report under its slot after stop, since another song may have it.
    for (size_t slot = 0; slot < songs_.size(); ++slot)
        if (!songs_[slot].active) {
            songs_[slot] = song;
            return slot;
        }
    songs_.push_back(song);
    return songs_.size() - 1;
}

void ProgressDisplay::update(size_t slot, uint64_t framesDone) {
    std::lock_guard lock(mutex_);
    if (slot < songs_.size()) songs_[slot].framesDone = framesDone;
    draw(false);
}

void ProgressDisplay::stop(size_t slot) {
    std::lock_guard lock(mutex_);
    if (slot < songs_.size()) songs_[slot].active = false;
}

void ProgressDisplay::fileDone() {
    std::lock_guard lock(mutex_);
    ++filesDone_;
    draw(true);
}

void ProgressDisplay::print(const std::string &text) {
    std::lock_guard lock(mutex_);
    clearLine();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    draw(true);
}

// Callers hold mutex_. Forced draws skip the interval, and so does the first draw after the line
// was cleared.
void ProgressDisplay::draw(bool force) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDraw_ < RedrawInterval) return;
    // The flag is cleared before the width is read, so a resize that comes in between is picked up
    // by the next draw.
    if (resized.exchange(false)) width_ = terminalWidth();
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string line;
    if (fileCount_ > 1) {
        line = filesLine(songs_, filesDone_, fileCount_, width_);
    } else {
        const auto song = std::find_if(songs_.begin(), songs_.end(), [](const SongProgress &s) { return s.active; });
        if (song == songs_.end()) return clearLine();
        line = songLine(*song, elapsed, width_);
    }
    // The return to column one overwrites the old line, and the escape sequence erases what a
    // longer one left behind.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressDisplay::clearLine() {
    if (enabled_ && drawn_) std::fprintf(stderr, "\r\033[K");
    drawn_ = false;
}

void ProgressDisplay::finish() {
    std::lock_guard lock(mutex_);
    // Clearing comes first because clearLine does nothing once enabled_ is false. A second call,
    // such as the destructor's, finds nothing drawn.
    clearLine();
    enabled_ = false;
}

}  // namespace quorbell
