/*
 * Replaces the global operator new and delete so that heap allocations are counted per thread. The
 * throwing forms go through two helpers that turn a null result into std::bad_alloc; the nothrow
 * forms count for themselves and return the null. Nothing resets the counter, so a caller reads
 * allocationsSoFar() before and after some work and subtracts.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

// Counting per thread keeps the count free of contention, so benchmarks with many threads
// measure the library rather than this hook.
namespace {

thread_local std::uint64_t tAllocations = 0;

void* allocate(std::size_t vSize) {
    ++tAllocations;
    // malloc(0) may return null, which would pass for exhausted memory, so an empty request asks
    // for one byte.
    void* lMemory = std::malloc(vSize == 0 ? 1 : vSize);
    if (lMemory == nullptr) {
        throw std::bad_alloc();
    }
    return lMemory;
}

void* allocateAligned(std::size_t vSize, std::align_val_t vAlignment) {
    ++tAllocations;
    const auto lAlignment = static_cast<std::size_t>(vAlignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t lSize = (vSize + lAlignment - 1) / lAlignment * lAlignment;
    // A size of 20 at alignment 16 becomes 35 / 16 * 16 = 32. A size of 0 stays 0, so one whole
    // alignment is requested instead.
    void* lMemory = std::aligned_alloc(lAlignment, lSize == 0 ? lAlignment : lSize);
    if (lMemory == nullptr) {
        throw std::bad_alloc();
    }
    return lMemory;
}

} // namespace

namespace OstrelBench {

std::uint64_t allocationsSoFar() { return tAllocations; }

} // namespace OstrelBench

void* operator new(std::size_t vSize) { return allocate(vSize); }
void* operator new[](std::size_t vSize) { return allocate(vSize); }
void* operator new(std::size_t vSize, const std::nothrow_t&) noexcept {
    ++tAllocations;
    return std::malloc(vSize == 0 ? 1 : vSize);
}
void* operator new[](std::size_t vSize, const std::nothrow_t&) noexcept {
    ++tAllocations;
    return std::malloc(vSize == 0 ? 1 : vSize);
}
void* operator new(std::size_t vSize, std::align_val_t vAlignment) {
    return allocateAligned(vSize, vAlignment);
}
void* operator new[](std::size_t vSize, std::align_val_t vAlignment) {
    return allocateAligned(vSize, vAlignment);
}
// free() releases memory from both malloc and aligned_alloc, so no form needs its size or
// alignment.
void operator delete(void* vMemory) noexcept { std::free(vMemory); }
void operator delete[](void* vMemory) noexcept { std::free(vMemory); }
void operator delete(void* vMemory, std::size_t) noexcept { std::free(vMemory); }
void operator delete[](void* vMemory, std::size_t) noexcept { std::free(vMemory); }
void operator delete(void* vMemory, std::align_val_t) noexcept { std::free(vMemory); }
void operator delete[](void* vMemory, std::align_val_t) noexcept { std::free(vMemory); }
void operator delete(void* vMemory, std::size_t, std::align_val_t) noexcept { std::free(vMemory); }
void operator delete[](void* vMemory, std::size_t, std::align_val_t) noexcept {
    std::free(vMemory);
}
