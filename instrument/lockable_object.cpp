/*
 * Backs the instance lock with a Windows critical section or, elsewhere, a standard recursive
 * mutex, held by pointer so that a failed allocation leaves null.
 */
#include "lockable_object.h"

#include <new>

#if defined(_WIN32)
#    ifndef NOMINMAX
#        define NOMINMAX
#    endif
#    define WIN32_LEAN_AND_MEAN
#    include <windows.h>

// The nothrow form yields null instead of throwing, so initialisation has to be conditional too.
LockableObject::LockableObject() : section(new (std::nothrow) CRITICAL_SECTION) {
    if (section != nullptr) InitializeCriticalSection(section);
}

LockableObject::~LockableObject() {
    if (section == nullptr) return;
    DeleteCriticalSection(section);
    delete section;
}

void LockableObject::acquire() {
    if (section != nullptr) EnterCriticalSection(section);
}

void LockableObject::release() {
    if (section != nullptr) LeaveCriticalSection(section);
}

// Also succeeds when the calling thread already holds the section; each success needs its own
// release.
bool LockableObject::tryAcquire() { return section != nullptr && TryEnterCriticalSection(section) != 0; }

#else

LockableObject::LockableObject() : section(new (std::nothrow) std::recursive_mutex) {}

LockableObject::~LockableObject() { delete section; }

void LockableObject::acquire() {
    if (section != nullptr) section->lock();
}

void LockableObject::release() {
    if (section != nullptr) section->unlock();
}

// The standard lets try_lock fail even on a free mutex, so false does not prove contention.
bool LockableObject::tryAcquire() { return section != nullptr && section->try_lock(); }

#endif
