// A tour of the bank for a listener: every program plays a short phrase in its
// register, every drum a short pattern, one after another; the reference plays the
// same tour, so the two files can be heard side by side.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorbell::voice {

constexpr uint32_t TourRate = 44100;

// Mono samples in -1..1 of the whole tour, through the engine with the given bank
// image (empty: the built-in bank) or through the reference SoundFont.
std::vector<float> ourTour(std::span<const uint8_t> bankImage);
std::vector<float> referenceTour(const std::string &soundFontPath);
// When each instrument starts in the tour, in seconds, in General MIDI order.
std::vector<double> tourStarts();

}  // namespace quorbell::voice
