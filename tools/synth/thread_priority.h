#pragma once

#include <string>
#include <thread>

namespace quorbell {

inline constexpr int AudioThreadPriority = 70;
inline constexpr int MidiThreadPriority = 60;

// Moves the thread to first-in first-out real-time scheduling at the priority;
// returns why it could not, empty when it did.
std::string requestRealTimePriority(std::thread &thread, int priority);

}  // namespace quorbell
