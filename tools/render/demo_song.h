// The built-in demo song, written as a score and turned into Standard MIDI File bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace quorbell {

// A General MIDI format 1 file: a tempo track, one track per instrument, drums on channel 10.
std::vector<uint8_t> demoSongMidiFile();

}  // namespace quorbell
