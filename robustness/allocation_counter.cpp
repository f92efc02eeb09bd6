// Replaces the process's allocation functions with counting ones that hand the work
// to the C library's own allocator. Only the thread that counts is counted, so the test
// framework's own allocations on other threads do not disturb the figure. The plug-in
// library, loaded later, binds to these definitions like every other module.
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
// These are the GNU C library's internal entry points. Calling them, and not malloc itself, keeps
// the replacements below from calling themselves.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
void __libc_free(void *pointer);
}

namespace {

// The flag belongs to one thread while the totals are shared by the process, so counts are taken
// as differences from a starting value.
thread_local bool counting = false;
std::atomic<long> allocationTotal{0};
std::atomic<long> releaseTotal{0};

void noteAllocation() {
    // Relaxed order is enough because the totals guard no other data. This runs inside malloc, so
    // it must not allocate.
    if (counting) allocationTotal.fetch_add(1, std::memory_order_relaxed);
}

void noteRelease(void *pointer) {
    // Releasing a null pointer frees nothing and is not counted.
    if (counting && pointer != nullptr) releaseTotal.fetch_add(1, std::memory_order_relaxed);
}

void *allocateOrThrow(size_t size) {
    // This malloc is the counting one below, so a new is counted once, there. A zero size becomes
    // 1 because operator new must not return null, which malloc may do for 0.
    if (void *pointer = malloc(size == 0 ? 1 : size)) return pointer;
    throw std::bad_alloc();
}

void *allocateAlignedOrThrow(size_t size, std::align_val_t alignment) {
    if (void *pointer = aligned_alloc(size_t(alignment), size == 0 ? 1 : size)) return pointer;
    throw std::bad_alloc();
}

}  // namespace

namespace quorbell::testing {

// The totals are read before counting starts. Counts on one thread must not be nested, because the
// inner destructor switches counting off for the outer one too.
AllocationCount::AllocationCount() : allocationsBefore_(allocationTotal.load()), releasesBefore_(releaseTotal.load()) {
    counting = true;
}

AllocationCount::~AllocationCount() { counting = false; }

// With a total of 40 at the start and 42 now, this gives 2. It can be read repeatedly while the
// count runs.
long AllocationCount::allocations() const { return allocationTotal.load() - allocationsBefore_; }

long AllocationCount::releases() const { return releaseTotal.load() - releasesBefore_; }

}  // namespace quorbell::testing

extern "C" {

void *malloc(size_t size) {
    // The attempt is counted before its outcome is known, so a failed allocation counts as well.
    noteAllocation();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}

// Counts as one allocation and no release, whether the block grows, shrinks or moves.
void *realloc(void *pointer, size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}

void *memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

// Goes through memalign so that it is counted exactly once; a call to noteAllocation here would
// count it twice.
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **result, size_t alignment, size_t size) {
    void *pointer = memalign(alignment, size);
    // The error is the return value, and the caller's pointer is left as it was.
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}

void *valloc(size_t size) {
    noteAllocation();
    return __libc_valloc(size);
}

void *pvalloc(size_t size) {
    noteAllocation();
    return __libc_pvalloc(size);
}

void free(void *pointer) {
    noteRelease(pointer);
    __libc_free(pointer);
}

}  // extern "C"

void *operator new(size_t size) { return allocateOrThrow(size); }
void *operator new[](size_t size) { return allocateOrThrow(size); }
// The nothrow forms pass malloc's null on to the caller where the others throw.
void *operator new(size_t size, const std::nothrow_t &) noexcept { return malloc(size == 0 ? 1 : size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return malloc(size == 0 ? 1 : size); }
void *operator new(size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }
void *operator new[](size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow(size, alignment); }
void operator delete(void *pointer) noexcept { free(pointer); }
void operator delete[](void *pointer) noexcept { free(pointer); }
void operator delete(void *pointer, size_t) noexcept { free(pointer); }
void operator delete[](void *pointer, size_t) noexcept { free(pointer); }
// Aligned blocks come from memalign, which free accepts, so every form of delete ends in the same
// counted free.
void operator delete(void *pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void *pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete(void *pointer, size_t, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void *pointer, size_t, std::align_val_t) noexcept { free(pointer); }
