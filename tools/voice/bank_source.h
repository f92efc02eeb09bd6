// The bank's source, one line per record, rewritten with fitted values in its own
// form: the record's name, flag and voice stay as written, so do the comments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorbell::voice {

// Replaces the operator values and wave selects of the given records' rows with
// those of the image. Throws VoiceError when a record's row is not found or not in
// the row form, so that a source it does not understand is never rewritten.
std::string rewriteBankRows(const std::string &source, std::span<const uint8_t> image, const std::vector<int> &records);

}  // namespace quorbell::voice
