/*
 * Checks that the lock's holder may take it again and must release it once for each take, and that
 * the CPU clock never steps back.
 */
#include <gtest/gtest.h>

#include <thread>

#include "cpu_timer.h"
#include "lockable_object.h"

namespace {

// Tries from a second thread because the holder's own try succeeds on a reentrant lock. Joining
// first makes the result readable here.
bool tryFromAnotherThread(LockableObject &lock) {
    bool acquired = false;
    std::thread other([&] {
        acquired = lock.tryAcquire();
        if (acquired) lock.release();
    });
    other.join();
    return acquired;
}

TEST(LockableObject, IsReentrantForItsHolder) {
    LockableObject lock;
    ASSERT_TRUE(lock.isCreated());
    lock.acquire();
    lock.acquire();
    EXPECT_TRUE(lock.tryAcquire());
    lock.release();
    lock.release();
    EXPECT_FALSE(tryFromAnotherThread(lock)) << "still held once";
    lock.release();
    EXPECT_TRUE(tryFromAnotherThread(lock));
}

TEST(CPUTimer, NeverRunsBackwards) {
    EXPECT_GT(GetCPUFrequency(), 0.0);
    double previous = GetCPUTime();
    for (int i = 0; i < 1000; ++i) {
        const double now = GetCPUTime();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

}  // namespace
