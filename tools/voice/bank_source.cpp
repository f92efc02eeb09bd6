/*
 * Rewrites table rows of the bank's source text from a binary image. Each line is matched against
 * the row form, whose last number, in the trailing comment, tells which record it is; lines that
 * don't match or aren't asked for pass through unchanged. The matched spacing is put back between
 * the new values to keep the layout.
 */
#include "bank_source.h"

#include <regex>
#include <sstream>

#include "fit.h"
#include "reference.h"

namespace quorbell::voice {

namespace {

// {"Name", flag, voice, {13 numbers}, {13 numbers} or a named block, wave, wave},  // record
const std::regex RowForm(
    R"(^(\s*\{"[^"]*",\s*\d+,\s*\d+,\s*)\{([^}]*)\},(\s*)(\{[^}]*\}|[A-Za-z]+),(\s*)(\d+),(\s*)(\d+)\},(\s*//\s*)(\d+)(.*)$)");

std::string block(std::span<const uint8_t> bytes) {
    std::string text = "{";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%3u", unsigned(bytes[i]));
        text += number;
        if (i + 1 < bytes.size()) text += ",";
    }
    return text + "}";
}

// Pads to the width of the old number: 3 in place of 12 becomes " 3". A longer number is not cut.
std::string wave(uint8_t value, size_t width) {
    std::string text = std::to_string(value);
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

}  // namespace

std::string rewriteBankRows(const std::string &source, std::span<const uint8_t> image,
                            const std::vector<int> &records) {
    const BankImage bank(image);
    std::istringstream in(source);
    std::string out, line;
    std::vector<bool> rewritten(records.size(), false);
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, RowForm)) {
            const int record = std::stoi(m[10]);
            for (size_t i = 0; i < records.size(); ++i) {
                if (records[i] != record) continue;
                const auto bytes = bank.record(record);
                std::string carrier = m[4];
                // A carrier given as a named block keeps its name; only one written out in braces
                // takes bytes 15 to 27.
                if (carrier.front() == '{') carrier = block(bytes.subspan(15, 13));
                line = std::string(m[1]) + block(bytes.subspan(2, 13)) + "," + std::string(m[3]) + carrier + "," +
                       std::string(m[5]) + std::to_string(bytes[28]) + "," + std::string(m[7]) +
                       wave(bytes[29], m[8].length()) + "}," + std::string(m[9]) + std::string(m[10]) +
                       std::string(m[11]);
                rewritten[i] = true;
            }
        }
        out += line;
        // At the end of the text getline sets eof only when the last line has no newline, so the
        // result ends just as the source did.
        if (!in.eof()) out += "\n";
    }
    // Checked before returning, so one missing row means that the caller gets no text at all.
    for (size_t i = 0; i < records.size(); ++i)
        if (!rewritten[i]) throw VoiceError("the bank source has no row for record " + std::to_string(records[i]));
    return out;
}

}  // namespace quorbell::voice
