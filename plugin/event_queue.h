// A first-in, first-out ring of fixed-size event copies, so the host's event
// memory need not outlive the call that delivered it. Not synchronised: the
// owner serialises every call with its instance lock.
#ifndef QUORBELL_PLUGIN_EVENT_QUEUE_H
#define QUORBELL_PLUGIN_EVENT_QUEUE_H

#include "vst2.h"

class EventQueue {
public:
    static constexpr int capacity = 1024;

    EventQueue();

    // Copies the record's first 32 bytes; false when full or null.
    bool EnqueueEvent(const VstEvent *event);
    // The head's slot (valid until the ring wraps onto it or a clearing
    // flush), or null when empty.
    const VstEvent *GetNextEvent();
    bool HasEvents() const { return pending > 0; }
    int GetEventCount() const { return pending; }
    // Frame offset of the head, -1 when empty (an event may carry -1 itself).
    int GetEventTime() const;
    // Frame offset k places behind the head, -1 when empty or k is outside
    // the held events.
    int GetEventTimeAt(int k) const;
    void Flush(bool clear);

private:
    VstEvent slots[capacity];
    int writeIndex = 0;
    int readIndex = 0;
    int pending = 0;
};

#endif
