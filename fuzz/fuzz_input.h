// Reads a fuzzer's bytes as a script of operations. Reading past the end yields
// zeros, so every input is a complete script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace quorbell::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    size_t remaining() const { return size_ - position_; }

    uint8_t byte() { return empty() ? 0 : data_[position_++]; }

    uint16_t u16() { return uint16_t(byte() | byte() << 8); }

    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }

    float f32() {
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Up to count of the next bytes, fewer when the input ends first.
    std::span<const uint8_t> bytes(size_t count) {
        count = std::min(count, remaining());
        std::span<const uint8_t> taken{data_ + position_, count};
        position_ += count;
        return taken;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace quorbell::fuzz
