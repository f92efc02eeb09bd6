// A fixed-size single-producer single-consumer queue: the MIDI input thread pushes,
// the audio thread pops. Neither side ever waits, locks or allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorbell {

template <typename Item, size_t Capacity>
class MidiQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");

public:
    // Producer side. False, counting the item as dropped, when the queue is full.
    bool push(const Item &item) {
        const size_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) == Capacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        items_[write & (Capacity - 1)] = item;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the oldest item, or null when the queue is empty. The item stays
    // valid until pop().
    const Item *front() const {
        const size_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire)) return nullptr;
        return &items_[read & (Capacity - 1)];
    }
    void pop() { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Items refused because the queue was full; any thread may read it.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    static constexpr size_t capacity() { return Capacity; }

private:
    // Each index on a cache line of its own, so the two threads do not share one.
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
    alignas(64) std::atomic<uint64_t> dropped_{0};
    std::array<Item, Capacity> items_{};
};

}  // namespace quorbell
