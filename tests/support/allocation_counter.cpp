/*
 * Replaces the program's global operator new and delete with versions built on malloc and free,
 * and counts the calls to new per thread. Each form of new goes through one of two counting
 * helpers, which return null on failure; the throwing forms turn that null into std::bad_alloc.
 * Plain blocks go back to free as they are, while blocks from the aligned forms must go back
 * through freeAligned, which looks up where the malloc block really starts.
 */
#include "support/allocation_counter.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so new can already count when the constructors of static objects call it.
thread_local std::size_t allocations = 0;

// Counts before trying, so a failed request counts too. malloc(0) may return null, which the
// callers would take for a failure, so a size of zero asks for one byte.
void* countedAllocate(std::size_t size) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* countedAllocateOrThrow(std::size_t size) {
  if (void* p = countedAllocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace kemo_test {

std::size_t allocationsOnThisThread() { return allocations; }

}  // namespace kemo_test

// Every plain form is replaced together with its matching release, so memory
// never crosses between this allocator and the default one.
void* operator new(std::size_t size) { return countedAllocateOrThrow(size); }
void* operator new[](std::size_t size) { return countedAllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Over-aligned blocks come from malloc too (aligned_alloc is not on every
// target): the block's start is kept just before the aligned address.
namespace {
void* countedAllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  ++allocations;
  const auto align = static_cast<std::size_t>(alignment);
  // The extra space holds the saved pointer and the padding. With 8-byte pointers, size 100 and
  // alignment 64 ask for 172 bytes; if raw is 1008, start is 1016, the aligned address is 1024 and
  // the pointer sits at 1016.
  void* raw = std::malloc(size + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  void* aligned = reinterpret_cast<void*>((start + align - 1) / align * align);
  static_cast<void**>(aligned)[-1] = raw;
  return aligned;
}
void* countedAllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  if (void* p = countedAllocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}
// The null test is needed because, unlike free, this reads the memory just before p.
void freeAligned(void* p) noexcept {
  if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}
}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) {
  return countedAllocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return countedAllocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return countedAllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return countedAllocateAligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeAligned(p); }
