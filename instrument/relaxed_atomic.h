// A field that the host's user-interface thread reads without the instance lock
// while the audio thread writes it under the lock (or the other way round). Relaxed
// loads and stores make those reads well defined and cost the same plain moves; the
// lock still orders everything else.
#ifndef QUORBELL_INSTRUMENT_RELAXED_ATOMIC_H
#define QUORBELL_INSTRUMENT_RELAXED_ATOMIC_H

#include <atomic>

template <typename T>
class RelaxedAtomic {
public:
    RelaxedAtomic(T value = T()) : value(value) {}
    RelaxedAtomic &operator=(T newValue) {
        value.store(newValue, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return value.load(std::memory_order_relaxed); }

private:
    std::atomic<T> value;
    static_assert(std::atomic<T>::is_always_lock_free, "a lock-free single value");
};

#endif
