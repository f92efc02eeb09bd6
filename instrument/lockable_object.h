// The instance lock: re-entrant for the thread that holds it, with a
// non-blocking try for the render call.
#ifndef QUORBELL_INSTRUMENT_LOCKABLE_OBJECT_H
#define QUORBELL_INSTRUMENT_LOCKABLE_OBJECT_H

#if defined(_WIN32)
struct _RTL_CRITICAL_SECTION;
#else
#    include <mutex>
#endif

class LockableObject {
public:
    LockableObject();
    ~LockableObject();
    LockableObject(const LockableObject &) = delete;
    LockableObject &operator=(const LockableObject &) = delete;

    // False when the lock could not be created; acquire and release then do
    // nothing and tryAcquire always fails.
    bool isCreated() const { return section != nullptr; }
    void acquire();
    void release();
    bool tryAcquire();

private:
#if defined(_WIN32)
    _RTL_CRITICAL_SECTION *section;
#else
    std::recursive_mutex *section;
#endif
};

// Holds the lock for one scope.
class LockHold {
public:
    explicit LockHold(LockableObject &lock) : lock(lock) { lock.acquire(); }
    ~LockHold() { lock.release(); }
    LockHold(const LockHold &) = delete;
    LockHold &operator=(const LockHold &) = delete;

private:
    LockableObject &lock;
};

#endif
