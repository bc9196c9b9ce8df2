#pragma once

// Whether this build may carry code paths for 256-bit vector registers
// (AVX), chosen at run time where the processor has them.
//
// Only x86-64 GCC and Clang builds compile such paths. Windows builds leave
// them out: MinGW's GCC does not keep its stack aligned for spilled AVX
// registers, so code that spills one may fault there.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define KEMO_PLATFORM_WIDE_VECTORS 1
// Compiles a function for AVX; call it only where
// KEMO_WIDE_VECTORS_AVAILABLE() holds.
#define KEMO_WIDE_VECTOR_TARGET __attribute__((target("avx")))
// Whether this processor (and its operating system) runs AVX.
#define KEMO_WIDE_VECTORS_AVAILABLE() __builtin_cpu_supports("avx")
#endif
