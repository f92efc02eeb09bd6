// Counts the heap allocations and releases that the calling thread makes while an
// AllocationCount exists (allocation_counter.cpp replaces the allocation functions).
#pragma once

namespace quorbell::testing {

class AllocationCount {
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount &) = delete;
    AllocationCount &operator=(const AllocationCount &) = delete;

    long allocations() const;
    long releases() const;

private:
    long allocationsBefore_;
    long releasesBefore_;
};

}  // namespace quorbell::testing
