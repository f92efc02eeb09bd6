/*
 * A fixed ring whose read and write positions wrap at capacity, with a separate count because
 * equal positions can mean either full or empty.
 */
#include "event_queue.h"

#include <cstring>

EventQueue::EventQueue() { std::memset(slots, 0, sizeof slots); }

bool EventQueue::EnqueueEvent(const QueuedEvent *event) {
    if (event == nullptr || pending >= capacity) return false;
    // Reads a full 32 bytes, so the source must be at least that long.
    std::memcpy(&slots[writeIndex], event, sizeof(QueuedEvent));
    writeIndex = (writeIndex + 1) % capacity;
    ++pending;
    return true;
}

const QueuedEvent *EventQueue::GetNextEvent() {
    if (pending <= 0) return nullptr;
    const QueuedEvent *head = &slots[readIndex];
    readIndex = (readIndex + 1) % capacity;
    --pending;
    return head;
}

int EventQueue::GetEventTime() const { return pending > 0 ? slots[readIndex].deltaFrames : -1; }

int EventQueue::GetEventTimeAt(int k) const {
    if (k < 0 || k >= pending) return -1;
    // With readIndex 1022 and k 3, this reads slot 1025 % 1024 = 1.
    return slots[(readIndex + k) % capacity].deltaFrames;
}

void EventQueue::Flush(bool clear) {
    if (clear) std::memset(slots, 0, sizeof slots);
    writeIndex = 0;
    readIndex = 0;
    pending = 0;
}
