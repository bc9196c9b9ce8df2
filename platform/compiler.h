#pragma once

// Facts about the compiler and C++ library a target builds with, for the few
// places where domain code must choose between two standard ways of doing
// the same thing. Each fact is 0 or 1.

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
