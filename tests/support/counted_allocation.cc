#include "tests/support/counted_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace test_support {
namespace {

std::atomic<long> gAllocations{0};

void* allocate(std::size_t n) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}

void* allocateOrThrow(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}

}  // namespace

long allocationCount() noexcept { return gAllocations.load(std::memory_order_relaxed); }

}  // namespace test_support

// Every form that frees with free() must allocate with malloc: the standard library
// takes the nothrow forms too (the temporary buffer of std::stable_sort), and a
// sanitizer that keeps its own nothrow operator new would otherwise see its memory
// handed to free(). The aligned forms are left alone, in both directions.
// Kept out of line: inlined into callers, g++ would pair malloc with operator delete.
[[gnu::noinline]] void* operator new(std::size_t n) { return test_support::allocateOrThrow(n); }
[[gnu::noinline]] void* operator new[](std::size_t n) { return test_support::allocateOrThrow(n); }
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return test_support::allocate(n);
}
[[gnu::noinline]] void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return test_support::allocate(n);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
