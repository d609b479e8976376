/*
 * Replaces the global operator new and delete so that they keep a running count of live heap bytes
 * and its highest value. The throwing and nothrow forms of new end in counted, and delete ends in
 * uncounted. A test calls heap_mark before the work it measures and heap_peak_since_mark after it.
 */
#include "network/support/alloc_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace test_net {

namespace {
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> mark{0};

// A request for 0 bytes still takes a block of 1, because operator new must return a non-null
// pointer.
void* counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  // Counts the block's usable size, not the size asked for, so that uncounted can subtract the
  // same number knowing just the pointer.
  const auto now = live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  auto seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p != nullptr) {
    live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
  }
}
} // namespace

std::size_t heap_live() { return live.load(); }

void heap_mark() {
  mark = live.load();
  peak = mark.load();
}

// With 1000 bytes live at the mark, a rise to 1500 and a fall to 1200 give 500.
std::size_t heap_peak_since_mark() { return peak.load() - mark.load(); }

} // namespace test_net

// Sized, aligned and array forms all end here; aligned allocations are not used by the code measured.
void* operator new(std::size_t size) { return test_net::counted(size); }
void* operator new[](std::size_t size) { return test_net::counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return test_net::counted(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { test_net::uncounted(p); }
void operator delete[](void* p) noexcept { test_net::uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { test_net::uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { test_net::uncounted(p); }
