// Events held in arrival order until the render call reaches their frame. The
// ring keeps copies, so whoever delivered an event may reuse its memory at
// once, and it has no lock of its own: the instrument's lock serialises it.
#ifndef QUORBELL_INSTRUMENT_EVENT_QUEUE_H
#define QUORBELL_INSTRUMENT_EVENT_QUEUE_H

#include <cstdint>

// One held event, 32 bytes: its kind, byte size, frame offset and flags, then
// room for a MIDI message or a parameter change.
struct QueuedEvent {
    std::int32_t type;
    std::int32_t byteSize;
    std::int32_t deltaFrames;
    std::int32_t flags;
    char data[16];
};
static_assert(sizeof(QueuedEvent) == 32);

class EventQueue {
public:
    static constexpr int capacity = 1024;

    EventQueue();

    // Copies the record's first 32 bytes; false when full or null.
    bool EnqueueEvent(const QueuedEvent *event);
    // The head's slot (valid until the ring wraps onto it or a clearing
    // flush), or null when empty.
    const QueuedEvent *GetNextEvent();
    bool HasEvents() const { return pending > 0; }
    int GetEventCount() const { return pending; }
    // Frame offset of the head, -1 when empty (an event may carry -1 itself).
    int GetEventTime() const;
    // Frame offset k places behind the head, -1 when empty or k is outside
    // the held events.
    int GetEventTimeAt(int k) const;
    void Flush(bool clear);

private:
    QueuedEvent slots[capacity];
    int writeIndex = 0;
    int readIndex = 0;
    int pending = 0;
};

#endif
