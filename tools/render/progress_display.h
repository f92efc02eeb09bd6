// The progress line on standard error while songs render: one bar for one song, the
// files done and the songs under way for several. It fits the terminal's width
// (asked again after a resize) and shows a song's tail, rendered after its last
// note, as a phase of its own. Songs may report from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quorbell {

// How far one song has come.
struct SongProgress {
    std::string name;
    uint64_t songFrames = 0;  // to the song's end, where the tail begins
    uint64_t framesDone = 0;
    uint32_t sampleRate = 44100;
    bool active = false;
};

class ProgressDisplay {
public:
    // Draws nothing unless enabled; the caller decides (a terminal, not --quiet).
    ProgressDisplay(bool enabled, size_t fileCount);
    ~ProgressDisplay() { finish(); }
    ProgressDisplay(const ProgressDisplay &) = delete;
    ProgressDisplay &operator=(const ProgressDisplay &) = delete;

    // A song starts; returns the slot it reports under.
    size_t start(const std::string &name, uint64_t songFrames, uint32_t sampleRate);
    // Redraws at most a few times a second.
    void update(size_t slot, uint64_t framesDone);
    // The song has stopped rendering.
    void stop(size_t slot);
    // One more file is done, written or failed.
    void fileDone();
    // Prints a line of its own above the progress line.
    void print(const std::string &text);
    // Clears the progress line; it is not drawn again.
    void finish();

    // The terminal was resized; the next redraw asks for its width.
    static void noteResize();

    // The line for one song: "[#####.....]  50%  0:03 elapsed  0:03 left", its tail
    // "[##########] 100%  0:09 elapsed  tail 0:01.5"; never wider than width columns.
    static std::string songLine(const SongProgress &song, double elapsedSeconds, size_t width);
    // The line for several: "2/5 files  a.mid 45%  b.mid tail", cut to width columns.
    static std::string filesLine(const std::vector<SongProgress> &songs, size_t filesDone, size_t fileCount,
                                 size_t width);

private:
    void draw(bool force);
    void clearLine();

    bool enabled_;
    size_t fileCount_;
    size_t filesDone_ = 0;
    std::vector<SongProgress> songs_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool drawn_ = false;
    size_t width_ = 80;
    std::mutex mutex_;
};

// Minutes and seconds, "m:ss" ("m:ss.s" with tenths), or "h:mm:ss" from an hour on.
std::string formatDuration(double seconds, bool tenths = false);

}  // namespace quorbell
