#pragma once

// What the code asks of the compiler beyond standard C++, in one place.
//
// Every build of the library uses GCC or Clang (GCC on Linux, MinGW's GCC for
// Windows, Clang on macOS and for the fuzz targets), so domain code uses these
// macros unconditionally and keeps no branch for a compiler that would never
// compile it. Which vector instruction sets a build may use is a separate
// question: platform/wide_vectors.h.
#if !defined(__GNUC__) && !defined(__clang__)
#error "libkemo is built with GCC or Clang"
#endif

// Inline this function (or lambda) whatever the compiler's size heuristics
// say. For a function it stands beside `inline`; on a lambda it follows the
// parameter list.
#define KEMO_ALWAYS_INLINE __attribute__((always_inline))

// Inline every call inside this function's body.
#define KEMO_FLATTEN __attribute__((flatten))

// A vector type of `bytes` bytes over the element type it follows, e.g.
// `using Pair = double KEMO_VECTOR_SIZE(16);`. Arithmetic works lane by lane
// and rounds in each lane exactly as the scalar operation does.
#define KEMO_VECTOR_SIZE(bytes) __attribute__((vector_size(bytes)))

// The address the current function returns to in its caller.
#define KEMO_RETURN_ADDRESS() __builtin_return_address(0)

// Unroll the loop that follows `count` times.
#define KEMO_PRAGMA(text) _Pragma(#text)
#define KEMO_UNROLL(count) KEMO_PRAGMA(GCC unroll count)

// Facts about the C++ library a target builds with, for the few places where
// code must choose between two standard ways of doing the same thing. Each
// fact is 0 or 1.

// Floating-point std::to_chars. Apple's C++ library provides it only from
// macOS 13.3 on: a build for older macOS releases (the arm64 library
// supports macOS 11 and later) formats through the C library instead.
#if defined(__ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__) && __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__ < 130300
#define KEMO_HAS_FLOAT_TO_CHARS 0
#else
#define KEMO_HAS_FLOAT_TO_CHARS 1
#endif

// A hint inside a busy-wait loop that the thread spins: it lets a sibling
// hardware thread run and keeps the loop from flooding the memory system.
// Nothing on targets without such an instruction.
#if defined(__x86_64__) || defined(__i386__)
#define KEMO_SPIN_PAUSE() __builtin_ia32_pause()
#elif defined(__aarch64__) || defined(__arm__)
#define KEMO_SPIN_PAUSE() __asm__ __volatile__("yield")
#else
#define KEMO_SPIN_PAUSE() ((void)0)
#endif
