#pragma once
// Counts heap allocations made on the calling thread by replacing the global
// allocation functions. Include in exactly one source file of a test
// program; every allocation of that program then goes through the counter.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kemo_test {
namespace allocation_counter_detail {
inline thread_local std::size_t allocations = 0;

inline void* allocate(std::size_t size) {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}

// Over-aligned blocks come from malloc too (aligned_alloc is not on every
// target): the block start is kept just before the aligned address.
inline void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  ++allocations;
  const auto align = static_cast<std::size_t>(alignment);
  void* raw = std::malloc(size + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  void* aligned = reinterpret_cast<void*>((start + align - 1) / align * align);
  static_cast<void**>(aligned)[-1] = raw;
  return aligned;
}

inline void freeAligned(void* p) {
  if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}
}  // namespace allocation_counter_detail

// Allocations made on this thread since it started.
inline std::size_t allocationsOnThisThread() { return allocation_counter_detail::allocations; }

}  // namespace kemo_test

// GCC pairs its own idea of operator new with the free() below once both are
// inlined into one function and warns; the pairing here is malloc/free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (void* p = kemo_test::allocation_counter_detail::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = kemo_test::allocation_counter_detail::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return kemo_test::allocation_counter_detail::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return kemo_test::allocation_counter_detail::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = kemo_test::allocation_counter_detail::allocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  if (void* p = kemo_test::allocation_counter_detail::allocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return kemo_test::allocation_counter_detail::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return kemo_test::allocation_counter_detail::allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { kemo_test::allocation_counter_detail::freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kemo_test::allocation_counter_detail::freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { kemo_test::allocation_counter_detail::freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { kemo_test::allocation_counter_detail::freeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { kemo_test::allocation_counter_detail::freeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { kemo_test::allocation_counter_detail::freeAligned(p); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
