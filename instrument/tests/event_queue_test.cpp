/*
 * Checks the queue's contract through its public calls: events leave in the order they came,
 * whatever their frame offsets, and a full queue refuses more. Each test fills a fresh queue with
 * events from eventAt and compares what is peeked or read. Some tests keep the pointer
 * GetNextEvent returned, since it leads into the queue's own storage and shows what later calls do
 * to that slot.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "event_queue.h"

namespace {

QueuedEvent eventAt(int deltaFrames, char marker = 0) {
    QueuedEvent event{};
    event.type = 1;
    event.byteSize = sizeof event;
    event.deltaFrames = deltaFrames;
    event.data[8] = marker;
    return event;
}

TEST(EventQueue, KeepsArrivalOrderWhateverTheOffsets) {
    EventQueue queue;
    // Unsorted, with a duplicate and a negative offset: a queue that sorted by frame would give -3
    // first, one that merged equals would hold four.
    const int offsets[] = {50, 10, 10, -3, 0};
    for (int offset : offsets) {
        const QueuedEvent event = eventAt(offset);
        ASSERT_TRUE(queue.EnqueueEvent(&event));
    }
    EXPECT_EQ(queue.GetEventCount(), 5);
    EXPECT_EQ(queue.GetEventTimeAt(3), -3);
    for (int offset : offsets) {
        ASSERT_TRUE(queue.HasEvents());
        EXPECT_EQ(queue.GetEventTime(), offset);
        EXPECT_EQ(queue.GetNextEvent()->deltaFrames, offset);
    }
    EXPECT_FALSE(queue.HasEvents());
    EXPECT_EQ(queue.GetNextEvent(), nullptr);
}

TEST(EventQueue, RefusesTheEventBeyondItsCapacityAndNull) {
    EventQueue queue;
    // Each offset equals its position, so 1023 at the last place shows that the refused 9999
    // overwrote nothing.
    for (int i = 0; i < EventQueue::capacity; ++i) {
        const QueuedEvent event = eventAt(i);
        ASSERT_TRUE(queue.EnqueueEvent(&event));
    }
    const QueuedEvent extra = eventAt(9999);
    EXPECT_FALSE(queue.EnqueueEvent(&extra));
    EXPECT_FALSE(queue.EnqueueEvent(nullptr));
    EXPECT_EQ(queue.GetEventCount(), 1024);
    EXPECT_EQ(queue.GetEventTimeAt(1023), 1023);

    // One read makes room; the new event takes the slot just read.
    const QueuedEvent *head = queue.GetNextEvent();
    ASSERT_TRUE(queue.EnqueueEvent(&extra));
    // The pointer from the earlier read now shows 9999 instead of 0, so a returned event must be
    // used before new ones are queued.
    EXPECT_EQ(head->deltaFrames, 9999);
    EXPECT_EQ(queue.GetEventTime(), 1);
    EXPECT_EQ(queue.GetEventTimeAt(1023), 9999);
}

TEST(EventQueue, EmptyAnswersMinusOne) {
    EventQueue queue;
    EXPECT_EQ(queue.GetEventTime(), -1);
    EXPECT_EQ(queue.GetEventTimeAt(0), -1);
    const QueuedEvent event = eventAt(4);
    queue.EnqueueEvent(&event);
    EXPECT_EQ(queue.GetEventTimeAt(1), -1) << "beyond the held events";
    EXPECT_EQ(queue.GetEventTimeAt(-1), -1);
}

TEST(EventQueue, FlushEmptiesAndOnlyAClearingFlushZeroesSlots) {
    EventQueue queue;
    const QueuedEvent marked = eventAt(7, 'm');
    queue.EnqueueEvent(&marked);
    const QueuedEvent *slot = queue.GetNextEvent();
    queue.EnqueueEvent(&marked);
    queue.Flush(false);
    EXPECT_FALSE(queue.HasEvents());
    EXPECT_EQ(slot->data[8], 'm');
    queue.EnqueueEvent(&marked);
    queue.Flush(true);
    EXPECT_EQ(queue.GetEventCount(), 0);
    EXPECT_EQ(slot->data[8], 0);
    EXPECT_EQ(slot->deltaFrames, 0);
}

TEST(EventQueue, CopiesSoTheSendersMemoryMayGo) {
    EventQueue queue;
    QueuedEvent event = eventAt(3, 'a');
    queue.EnqueueEvent(&event);
    event.data[8] = 'b';
    EXPECT_EQ(queue.GetNextEvent()->data[8], 'a');
}

}  // namespace
