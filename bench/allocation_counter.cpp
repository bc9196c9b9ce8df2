/*
 * Replaces the global operator new and delete with malloc and free, and counts the allocations
 * made on chosen threads while counting is on. A thread looks for its id in the watched list once
 * and keeps the answer, so watchThreads has to run before setCounting(true). The counter is never
 * reset; a stretch is measured by subtracting two readings.
 */
#include "allocation_counter.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kMaxWatched = 256;
std::atomic<int> watchedCount{0};
pid_t watched[kMaxWatched];
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

bool currentThreadWatched() {
  // Decided once per thread, the first time it allocates while counting.
  thread_local int decided = -1;
  if (decided < 0) {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    decided = 0;
    for (int i = 0; i < watchedCount.load(); ++i) {
      if (watched[i] == self) decided = 1;
    }
  }
  return decided == 1;
}

}  // namespace

namespace kemo_bench {

void watchThreads(const std::vector<pid_t>& threadIds) {
  int count = 0;
  for (pid_t id : threadIds) {
    if (count < static_cast<int>(kMaxWatched)) watched[count++] = id;
  }
  // Stored after the ids, so a thread that reads this count finds the entries below it filled in.
  watchedCount = count;
}

void setCounting(bool on) { counting = on; }

uint64_t countedAllocations() { return allocations.load(); }

}  // namespace kemo_bench

void* operator new(size_t size) {
  if (counting.load(std::memory_order_relaxed) && currentThreadWatched()) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which would pass for a failed allocation, so size 0 asks for one
  // byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
